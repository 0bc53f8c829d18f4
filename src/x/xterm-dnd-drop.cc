// What a drag does without a drop protocol: motion over and drops on our own
// frames, reported to Lisp; drops on windows that speak no protocol, handed
// to Lisp or emulated as a middle-click paste of PRIMARY; the tooltip that
// follows the pointer; and forgetting a drag whose display goes away.

#include "xterm-dnd.h"

#include <X11/Xatom.h>

#include <alloca.h>

#include <initializer_list>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lread.h"
#include "terminal.h"
#include "xfns.h"
#include "xselect.h"
#include "xterm.h"

namespace {

// The names of the drag's targets, each made a Lisp value by MAKE, in
// target order; false when the server cannot name them all.
template <typename Make>
bool target_names(x_display_info *dpyinfo, Make make, lisp_object *out) {
  int n = x_dnd_n_targets;
  *out = Qnil;
  if (n <= 0) return true;
  char **names = static_cast<char **>(alloca(sizeof(char *) * size_t(n)));
  for (int i = 0; i < n; i++) names[i] = nullptr;
  block_input();
  x_catch_errors(dpyinfo->display);
  Status ok = XGetAtomNames(dpyinfo->display, x_dnd_targets, n, names);
  bool failed = x_had_errors_p(dpyinfo->display) || !ok;
  x_uncatch_errors();
  unblock_input();
  lisp_object list = Qnil;
  if (!failed)
    for (int i = n - 1; i >= 0; i--) list = Fcons(make(names[i]), list);
  block_input();
  for (int i = 0; i < n; i++)
    if (names[i]) XFree(names[i]);
  unblock_input();
  *out = list;
  return !failed;
}

// Pixel X, Y of frame FRAME as a position list, nil when it makes none
// (a point off the frame's windows).
lisp_object posn_at(int x, int y, lisp_object frame) {
  lisp_object args[] = {Qposn_at_x_y, make_fixnum(x), make_fixnum(y), frame};
  return safe_funcall(4, args);
}

// Send the synthetic button TYPE (2) at TIME to WINDOW at its X, Y.
void send_button_2(x_display_info *dpyinfo, int type, long mask, Window window, int x, int y, int root_x,
                   int root_y, Time time) {
  XEvent event = {};
  XButtonEvent &b = event.xbutton;
  b.type = type;
  b.display = dpyinfo->display;
  b.window = window;
  b.root = dpyinfo->root_window;
  b.subwindow = None;
  b.time = time;
  b.x = x, b.y = y;
  b.x_root = root_x, b.y_root = root_y;
  b.state = 0;
  b.button = Button2;
  b.same_screen = True;
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSendEvent(dpyinfo->display, window, True, mask, &event);
  x_stop_ignoring_errors(dpyinfo);
}

}  // namespace

void x_dnd_note_self_position(x_display_info *dpyinfo, Window target, int root_x, int root_y) {
  frame *f = x_top_window_to_frame(dpyinfo, target);
  if (!f) return;
  int x, y;
  x_translate_coordinates(f, root_x, root_y, &x, &y);
  x_dnd_movement_frame = f;
  x_dnd_movement_x = x;
  x_dnd_movement_y = y;
}

void x_dnd_note_self_drop(x_display_info *dpyinfo, Window target, int root_x, int root_y, Time timestamp) {
  // At the drop the source frame is already the finish frame.
  frame *source = x_dnd_frame ? x_dnd_frame : x_dnd_finish_frame;
  if (source && target == FRAME_OUTER_WINDOW(source) && !x_dnd_allow_current_frame) return;
  frame *f = x_top_window_to_frame(dpyinfo, target);
  if (!f || NILP(Vx_dnd_native_test_function)) return;

  int x, y;
  x_translate_coordinates(f, root_x, root_y, &x, &y);
  x_dnd_action = None;
  lisp_object frame = make_lisp_frame(f);
  lisp_object args[] = {Vx_dnd_native_test_function, posn_at(x, y, frame),
                        x_atom_to_symbol(dpyinfo, x_dnd_wanted_action)};
  lisp_object action = safe_funcall(3, args);
  x_dnd_action_symbol = action;
  if (!SYMBOLP(action)) return;
  // The function may have deleted the frame or its display.
  if (!FRAME_LIVE_P(f) || !dpyinfo->display) return;

  lisp_object targets;
  if (!target_names(dpyinfo, [](const char *name) { return intern(name); }, &targets)) return;
  input_event ie;
  clear_input_event(&ie);
  ie.kind = drag_n_drop;
  ie.frame_or_window = frame;
  ie.x = make_fixnum(x);
  ie.y = make_fixnum(y);
  ie.timestamp = timestamp;
  ie.device = Qt;
  ie.arg = Fcons(QXdndSelection, Fcons(x_atom_to_symbol(dpyinfo, x_dnd_wanted_action),
                                       Fcons(x_local_selection(QXdndSelection, dpyinfo), targets)));
  kbd_buffer_store_event(&ie);
}

void x_dnd_send_unsupported_drop(x_display_info *dpyinfo, Window target_window, int root_x, int root_y,
                                 Time before) {
  lisp_object targets;
  if (!target_names(dpyinfo, [](const char *name) { return build_string(name); }, &targets)) return;
  x_dnd_unsupported_drop_data = list5(x_local_selection(QXdndSelection, dpyinfo), targets,
                                      x_atom_to_symbol(dpyinfo, x_dnd_wanted_action), make_fixnum(root_x),
                                      make_fixnum(root_y));
  x_dnd_unsupported_drop_window = target_window;
  x_dnd_unsupported_drop_time = before;
  x_dnd_run_unsupported_drop_function = true;
  x_dnd_waiting_for_finish = true;
  x_dnd_finish_display = dpyinfo->display;
}

void x_dnd_do_unsupported_drop(x_display_info *dpyinfo, lisp_object frame, lisp_object value, lisp_object targets,
                               Window target_window, int root_x, int root_y, Time before) {
  (void)targets, (void)target_window;  // what the Lisp function was given
  if (!x_dnd_use_unsupported_drop || NILP(value)) return;
  // The Lisp function that ran before may have deleted the frame.
  if (!FRAMEP(frame) || !FRAME_LIVE_P(XFRAME(frame)) || FRAME_DISPLAY_INFO(XFRAME(frame)) != dpyinfo ||
      !dpyinfo->display)
    return;
  struct frame *f = XFRAME(frame);
  Display *dpy = dpyinfo->display;

  // The deepest window under the drop: the one a real click would reach.
  Window dest = dpyinfo->root_window, child = dest;
  int dest_x = root_x, dest_y = root_y;
  block_input();
  x_catch_errors(dpy);
  while (child != None) {
    int x, y;
    Window next = None;
    if (!XTranslateCoordinates(dpy, dpyinfo->root_window, child, root_x, root_y, &x, &y, &next) ||
        x_had_errors_p(dpy))
      break;
    dest = child, dest_x = x, dest_y = y;
    child = next;
  }
  x_uncatch_errors();
  unblock_input();

  // PRIMARY again, answering the paste's requests from the dragged data.
  lisp_object primary = x_local_selection(QPRIMARY, dpyinfo);
  lisp_object current = CONSP(primary) ? Fcar(Fcdr(primary)) : Qnil;
  x_own_selection(QPRIMARY, current, frame, Fcar(Fcdr(value)), before);
  if (!FRAME_LIVE_P(f) || !dpyinfo->display) return;
  block_input();
  Window owner = XGetSelectionOwner(dpy, XA_PRIMARY);
  unblock_input();
  if (owner != FRAME_X_WINDOW(f)) return;

  Vdeactivate_mark = Qdont_save;
  dpyinfo->pending_dnd_time = before;
  block_input();
  send_button_2(dpyinfo, ButtonPress, ButtonPressMask, dest, dest_x, dest_y, root_x, root_y, before + 1);
  send_button_2(dpyinfo, ButtonRelease, ButtonReleaseMask, dest, dest_x, dest_y, root_x, root_y, before + 2);
  XFlush(dpy);
  unblock_input();
  x_dnd_action_symbol = QXdndActionPrivate;
}

void x_dnd_update_tooltip_position(int root_x, int root_y) {
  if (!x_dnd_in_progress || !x_dnd_update_tooltip || !x_dnd_frame) return;
  if (!FRAMEP(tip_frame) || !tip_window || !FIXNUMP(tip_dx) || !FIXNUMP(tip_dy)) return;
  frame *tip_f = XFRAME(tip_frame);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(x_dnd_frame);
  if (!FRAME_LIVE_P(tip_f) || !FRAME_X_P(tip_f) || !FRAME_VISIBLE_P(tip_f) || FRAME_DISPLAY_INFO(tip_f) != dpyinfo)
    return;

  int left = 0, top = 0, right = x_display_pixel_width(dpyinfo), bottom = x_display_pixel_height(dpyinfo);
  x_monitor_bounds_at(x_dnd_monitors, root_x, root_y, &left, &top, &right, &bottom);
  int y = x_tip_axis_position(root_y, int(XFIXNUM(tip_dy)), tip_f->native_height, top, bottom);
  int x = x_tip_axis_position(root_x, int(XFIXNUM(tip_dx)), tip_f->native_width, left, right);

  if (x_dnd_last_tooltip_valid && x == x_dnd_last_tooltip_x && y == x_dnd_last_tooltip_y) return;
  x_dnd_last_tooltip_valid = true;
  x_dnd_last_tooltip_x = x;
  x_dnd_last_tooltip_y = y;
  block_input();
  XMoveWindow(dpyinfo->display, tip_window, x, y);
  unblock_input();
}

void x_dnd_end_on_connection_loss(x_display_info *dpyinfo, bool alive) {
  x_dnd_last_seen_window = 0;
  x_dnd_last_seen_toplevel = 0;
  x_dnd_in_progress = false;
  x_dnd_waiting_for_finish = false;
  if (x_dnd_use_toplevels) x_dnd_free_toplevels(alive);
  x_dnd_return_frame_object = nullptr;
  x_dnd_movement_frame = nullptr;
  x_dnd_wheel_frame = nullptr;
  x_dnd_frame = nullptr;
  // A Motif wait must not outlive the record it names.
  if (dpyinfo && x_dnd_waiting_for_motif_finish_display == dpyinfo) {
    x_dnd_waiting_for_motif_finish = 0;
    x_dnd_waiting_for_motif_finish_display = nullptr;
  }
}

void mark_xterm_dnd() {
  for (frame *f : {x_dnd_return_frame_object, x_dnd_movement_frame, x_dnd_wheel_frame})
    if (f) mark_object(make_lisp_frame(f));
}

void syms_of_xterm_dnd_drop() {
  DEFSYM(Qdont_save, "dont-save");
  DEFSYM(QXdndActionPrivate, "XdndActionPrivate");
  DEFSYM(Qposn_at_x_y, "posn-at-x-y");
}
