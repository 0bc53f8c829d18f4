// An X frame's side of the window-manager conversation: mapping, withdrawing
// and iconifying with the waits for the manager, the normal size hints,
// moving and resizing the outer window (learning how the manager places
// windows), and the fullscreen and maximized states.
#include <sys/select.h>

#include <csignal>
#include <cstdlib>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/ShellP.h>
#include <X11/Xatom.h>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "globals.h"
#include "process.h"
#include "widget.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// What x_make_frame_visible and the event loop do alike when a frame is
// shown without waiting for the server to say so.
void show_frame_at_once(frame *f) {
  make_frame_visible_1(f, 1);
  f->iconified = false;
  gui_consider_frame_title(make_lisp_frame(f));
}

// The frame's `icon-type', given to the terminal's bitmap-icon hook.
void apply_icon_type(frame *f) {
  lisp_object type = get_frame_param(f, Qicon_type);
  if (NILP(type) || !f->terminal_->set_bitmap_icon_hook) return;
  reinterpret_cast<bool (*)(frame *, lisp_object)>(f->terminal_->set_bitmap_icon_hook)(f, type);
}

// The width and height of F's outer edges (decorations included); F's
// native size when the server cannot say.
void outer_size(frame *f, int *width, int *height) {
  *width = f->native_width;
  *height = f->native_height;
  int left = 0, right = 0, top = 0, bottom = 0;
  x_real_pos_and_offsets(f, &left, &right, &top, &bottom, nullptr, nullptr, nullptr, nullptr, nullptr);
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  block_input();
  Status ok = XGetGeometry(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), &root, &x, &y, &w, &h, &border, &depth);
  unblock_input();
  if (!ok) return;
  *width = left + int(w) + right;
  *height = top + int(h) + bottom;
}

// Turn a position counted from the right or bottom edge (XNegative,
// YNegative) into one from the left and top.
void absolute_position(frame *f) {
  // Zero with XNegative means flush with the right edge. On a 1920-pixel display an 800-pixel wide
  // frame at -10 goes to 1110, and at 0 to 1120; a positive position is left as it is.
  bool negative_x = (f->size_hint_flags & XNegative) && f->left_pos <= 0;
  bool negative_y = (f->size_hint_flags & YNegative) && f->top_pos <= 0;
  if (negative_x || negative_y) {
    x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
    if (FRAME_PARENT_FRAME_P(f)) {
      frame *p = XFRAME(f->parent_frame);
      if (negative_x) f->left_pos += p->native_width - f->native_width - 2 * f->border_width;
      if (negative_y) f->top_pos += p->native_height - f->native_height - 2 * f->border_width;
    } else {
      int width = f->native_width, height = f->native_height;
      // Decorations can be measured only once the frame has been shown; before that the native
      // size has to do.
      if (FRAME_X_OUTPUT(f)->has_been_visible) outer_size(f, &width, &height);
      if (negative_x) f->left_pos += x_display_pixel_width(dpyinfo) - width;
      if (negative_y) f->top_pos += x_display_pixel_height(dpyinfo) - height;
    }
  }
  // With the flags cleared, a second call cannot shift the position again.
  f->size_hint_flags &= ~(XNegative | YNegative);
}

// A copy of the hints the shell keeps, as the toolkit publishes them.
XSizeHints shell_hints(Widget shell) {
  auto *wm = reinterpret_cast<WMShellWidget>(shell);
  const auto &s = wm->wm.size_hints;
  XSizeHints hints{};
  hints.flags = s.flags;
  hints.x = shell->core.x;
  hints.y = shell->core.y;
  hints.width = shell->core.width;
  hints.height = shell->core.height;
  hints.min_width = s.min_width;
  hints.min_height = s.min_height;
  hints.max_width = s.max_width;
  hints.max_height = s.max_height;
  hints.width_inc = s.width_inc;
  hints.height_inc = s.height_inc;
  hints.min_aspect.x = s.min_aspect.x;
  hints.min_aspect.y = s.min_aspect.y;
  hints.max_aspect.x = s.max_aspect.x;
  hints.max_aspect.y = s.max_aspect.y;
  // An unspecified base size or gravity is not copied and its flag is left as the shell has it, so
  // no made-up value is declared.
  if (wm->wm.base_width != XtUnspecifiedShellInt) {
    hints.base_width = wm->wm.base_width;
    hints.base_height = wm->wm.base_height;
    hints.flags |= PBaseSize;
  }
  if (wm->wm.win_gravity != XtUnspecifiedShellInt) {
    hints.win_gravity = wm->wm.win_gravity;
    hints.flags |= PWinGravity;
  }
  return hints;
}

// Hints for a frame with no shell, built from its own geometry.
void set_plain_size_hints(frame *f, long flags, bool user_position) {
  Display *dpy = FRAME_X_DISPLAY(f);
  Window window = FRAME_X_WINDOW(f);
  XSizeHints hints{};
  hints.x = f->left_pos;
  hints.y = f->top_pos;
  hints.width = f->native_width;
  hints.height = f->native_height;
  hints.width_inc = frame_resize_pixelwise ? 1 : f->column_width;
  hints.height_inc = frame_resize_pixelwise ? 1 : f->line_height;
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  int scroll_bar_area = f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0;
  // The width that holds no text: fringes of 8 and 8, a scroll bar of 16 and a border of 1 on each
  // side give 34.
  hints.base_width = f->left_fringe_width + f->right_fringe_width + scroll_bar_area + 2 * border;
  hints.min_width = hints.base_width;
  hints.min_height = 2 * border + f->menu_bar_height + f->tab_bar_height +
                     (EQ(f->tool_bar_position, Qtop) ? f->tool_bar_height : 0) +
                     (f->horizontal_scroll_bars ? f->scroll_bar_height : 0);
  hints.base_height = hints.min_height + FRAME_X_OUTPUT(f)->menu_bar_height;
  hints.flags = PMinSize | PResizeInc | PBaseSize;
  if (flags) {
    hints.flags |= flags;
  } else {
    // XSetWMNormalHints replaces the whole property, so without FLAGS the position and size bits
    // published earlier are read back and carried over.
    XSizeHints current{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy, window, &current, &supplied))
      hints.flags |= current.flags & (PPosition | PSize | USPosition | USSize);
  }
  hints.win_gravity = f->win_gravity;
  hints.flags |= PWinGravity;
  if (user_position) {
    hints.flags &= ~PPosition;
    hints.flags |= USPosition;
  }
  XSetWMNormalHints(dpy, window, &hints);
}

// The messages that take the manager from CURRENT to WANTED (size states,
// the fullscreen_type values).
void send_fullscreen_messages(frame *f, int wanted, int current) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  Atom fs = d->atom_net_wm_state_fullscreen, mh = d->atom_net_wm_state_maximized_horz,
       mv = d->atom_net_wm_state_maximized_vert;
  bool normalize = x_frame_normalize_before_maximize;
  switch (wanted) {
    case FULLSCREEN_NONE:
      // A fullscreen frame drops only that state; from the other states both maximized atoms are
      // removed in one call, whichever of them was set.
      if (current == FULLSCREEN_BOTH)
        set_wm_state(f, false, fs, None);
      else
        set_wm_state(f, false, mh, mv);
      break;
    case FULLSCREEN_WIDTH:
    case FULLSCREEN_HEIGHT: {
      Atom mine = wanted == FULLSCREEN_WIDTH ? mh : mv, other = wanted == FULLSCREEN_WIDTH ? mv : mh;
      if (current == FULLSCREEN_MAXIMIZED && normalize) {
        set_wm_state(f, false, mh, mv);
        set_wm_state(f, true, mine, None);
      } else if (current != FULLSCREEN_NONE && current != wanted) {
        // From full height to full width this removes fullscreen and the vertical state, then adds
        // the horizontal one. From maximized, removing OTHER already leaves MINE set, so nothing
        // is added.
        set_wm_state(f, false, fs, other);
        if (current != FULLSCREEN_MAXIMIZED) set_wm_state(f, true, mine, None);
      } else if (current == FULLSCREEN_NONE) {
        set_wm_state(f, true, mine, None);
      }
      break;
    }
    case FULLSCREEN_BOTH: set_wm_state(f, true, fs, None); break;
    case FULLSCREEN_MAXIMIZED:
      // With normalize on, the frame passes through its unmaximized state first, and both
      // directions are then requested together, even the one it had.
      if (normalize && current == FULLSCREEN_BOTH) {
        set_wm_state(f, false, fs, None);
        set_wm_state(f, true, mh, mv);
      } else if (normalize && current == FULLSCREEN_WIDTH) {
        set_wm_state(f, false, mh, None);
        set_wm_state(f, true, mh, mv);
      } else if (normalize && current == FULLSCREEN_HEIGHT) {
        set_wm_state(f, false, mv, None);
        set_wm_state(f, true, mh, mv);
      } else if (current == FULLSCREEN_BOTH) {
        set_wm_state(f, false, fs, None);
      } else if (current == FULLSCREEN_HEIGHT) {
        // Full height already has the vertical state, so only the horizontal one is missing; the
        // next case is the mirror of this.
        set_wm_state(f, true, mh, None);
      } else if (current == FULLSCREEN_WIDTH) {
        set_wm_state(f, true, mv, None);
      } else {
        set_wm_state(f, true, mh, mv);
      }
      break;
  }
}

// Without EWMH and unparented: resize to the display ourselves.
void fullscreen_by_resizing(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (f->want_fullscreen == FULLSCREEN_NONE) {
    store_frame_param(f, Qfullscreen, Qnil);
    return;
  }
  // Both sides start at the display's size, and the one-direction states then put one side back to
  // the frame's own.
  int width = x_display_pixel_width(dpyinfo), height = x_display_pixel_height(dpyinfo);
  lisp_object state;
  switch (f->want_fullscreen) {
    case FULLSCREEN_WIDTH:
      // native_height leaves out the toolkit menu bar, which the outer window includes.
      height = f->native_height + out->menu_bar_height;
      state = Qfullwidth;
      break;
    case FULLSCREEN_HEIGHT:
      width = f->native_width;
      state = Qfullheight;
      break;
    case FULLSCREEN_BOTH: state = Qfullboth; break;
    default: state = Qmaximized; break;
  }
  x_wm_set_size_hint(f, 0, false);
  XResizeWindow(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), unsigned(width), unsigned(height));
  // A visible frame takes its new size from the server's event; an invisible one is given it
  // directly rather than waiting.
  if (FRAME_VISIBLE_P(f))
    x_wait_for_event(f, ConfigureNotify);
  else
    change_frame_size(f, width, height, false, true, false);
  store_frame_param(f, Qfullscreen, state);
}

}  // namespace

// ---------------------------------------------------------------------------
// Visibility.

void x_make_frame_visible(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);

  if (FRAME_PARENT_FRAME_P(f)) {
    // The parent's window holds it: no manager to wait for.
    if (FRAME_VISIBLE_P(f)) return;
    block_input();
    XMapRaised(dpy, FRAME_OUTER_WINDOW(f));
    unblock_input();
    show_frame_at_once(f);
    return;
  }

  block_input();
  apply_icon_type(f);
  if (!FRAME_VISIBLE_P(f)) {
    // Send the position asked for before the manager places the window.
    if (!f->iconified && !out->explicit_parent && !out->asked_for_visible) x_set_offset(f, f->left_pos, f->top_pos, 0);
    x_update_frame_user_time_window(f);
    if (out->user_time_window != None) {
      x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
      // Without a known time the property is deleted rather than set to 0, since EWMH reads a zero
      // user time as a request not to focus the new window.
      if (dpyinfo->last_user_time) {
        // Format 32 data is passed to Xlib as an array of long, even where long has 64 bits.
        long time = long(dpyinfo->last_user_time);
        XChangeProperty(dpy, out->user_time_window, dpyinfo->atom_net_wm_user_time, XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(&time), 1);
      } else {
        XDeleteProperty(dpy, out->user_time_window, dpyinfo->atom_net_wm_user_time);
      }
    }
    // Until the server reports the map, this flag keeps a repeated call from sending the position
    // again.
    out->asked_for_visible = true;
    if (!EQ(Vx_no_window_manager, Qt) && out->shell_widget)
      XtVaSetValues(out->shell_widget, XtNinitialState, NormalState, nullptr);
    if (out->explicit_parent) {
      // An embedded frame is mapped by its embedder, so it only announces that it wants to be
      // shown.
      xembed_set_info(f, 1);
      show_frame_at_once(f);
    } else {
      XMapWindow(dpy, FRAME_OUTER_WINDOW(f));
    }
  }
  // These are read while input is blocked, because events handled afterwards can change the
  // frame's record of its position and visibility.
  bool was_visible = out->has_been_visible;
  int original_left = f->left_pos, original_top = f->top_pos;
  unblock_input();

  auto flush = [&] {
    block_input();
    XFlush(dpy);
    unblock_input();
  };
  if (FRAME_VISIBLE_P(f)) return flush();

  // Shown again: some managers put the window somewhere else; move it back.
  if (!f->iconified && !out->explicit_parent && !x_lax_frame_positioning && f->win_gravity == NorthWestGravity &&
      was_visible) {
    block_input();
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    // Only a differing position leads to a move, judged against the values saved before input was
    // unblocked. A frame not shown before does not get here, having no earlier place to return to.
    if (XGetGeometry(dpy, FRAME_OUTER_WINDOW(f), &root, &x, &y, &width, &height, &border, &depth) &&
        (x != original_left || y != original_top))
      XMoveWindow(dpy, FRAME_OUTER_WINDOW(f), original_left, original_top);
    unblock_input();
    if (FRAME_VISIBLE_P(f)) return;
  }

  // With lax positioning the request is flushed and the caller goes on before the window is
  // mapped; otherwise it waits for MapNotify.
  if (x_lax_frame_positioning) return flush();
  frame_size_history_plain(f, build_string("x_make_frame_visible"));
  x_wait_for_event(f, MapNotify);
}

void x_make_frame_invisible(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);
  if (dpyinfo->highlight_frame == f) dpyinfo->highlight_frame = nullptr;

  block_input();
  // So that the frame comes back where it was.
  x_wm_set_size_hint(f, 0, true);
  // The embedder owns the placement of an embedded window, so clearing the mapped flag replaces
  // the withdrawal.
  if (out->explicit_parent) {
    xembed_set_info(f, 0);
  } else if (!XWithdrawWindow(dpy, FRAME_OUTER_WINDOW(f), DefaultScreen(dpy))) {
    unblock_input();
    error("Can't notify window manager of window withdrawal");
  }
  if (!x_lax_frame_positioning) XSync(dpy, False);
  // Visibility is recorded at once, without waiting for the server's unmap event.
  make_frame_visible_1(f, 0);
  f->iconified = false;
  gui_consider_frame_title(make_lisp_frame(f));
  frame_size_history_plain(f, build_string("x_make_frame_invisible"));
  unblock_input();
}

void x_make_frame_visible_invisible(frame *f, bool visible) {
  if (visible)
    x_make_frame_visible(f);
  else
    x_make_frame_invisible(f);
}

void x_iconify_frame(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);
  if (dpyinfo->highlight_frame == f) dpyinfo->highlight_frame = nullptr;
  if (f->iconified) return;

  block_input();
  apply_icon_type(f);
  if (FRAME_VISIBLE_P(f)) {
    Status ok = XIconifyWindow(dpy, FRAME_OUTER_WINDOW(f), DefaultScreen(dpy));
    // Unblocked here because error may leave the function; the frame's state changes only after
    // the request was sent.
    unblock_input();
    if (!ok) error("Can't notify window manager of iconification");
    f->iconified = true;
    gui_consider_frame_title(make_lisp_frame(f));
    make_frame_visible_1(f, 0);
    block_input();
    XFlush(dpy);
    unblock_input();
    return;
  }

  // Never shown: map it asking to start as an icon.
  if (!EQ(Vx_no_window_manager, Qt) && out->shell_widget)
    XtVaSetValues(out->shell_widget, XtNinitialState, IconicState, nullptr);
  // The initial state has to be set before mapping, since the manager reads it when the window is
  // mapped.
  XMapWindow(dpy, FRAME_OUTER_WINDOW(f));
  f->iconified = true;
  make_frame_visible_1(f, 0);
  gui_consider_frame_title(make_lisp_frame(f));
  unblock_input();
}

// ---------------------------------------------------------------------------
// Size hints, size and position.

void x_wm_set_size_hint(frame *f, long flags, bool user_position) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Widget shell = out->shell_widget;
  if (!shell) {
    if (FRAME_X_WINDOW(f)) set_plain_size_hints(f, flags, user_position);
    return;
  }
  if (!XtWindow(shell)) return;
  auto &size_hints = reinterpret_cast<WMShellWidget>(shell)->wm.size_hints;
  // Only the two position bits are taken from FLAGS, replacing the shell's pair; with 0 the pair
  // stays as it was.
  if (flags) {
    size_hints.flags &= ~(USPosition | PPosition);
    size_hints.flags |= flags & (USPosition | PPosition);
  }
  if (user_position) {
    size_hints.flags &= ~PPosition;
    size_hints.flags |= USPosition;
  }
  // The toolkit republishes the hints only when they changed its way.
  if (out->frame_widget && widget_update_wm_size_hints(shell, out->frame_widget)) return;
  // Reached without a frame widget, or when the toolkit published nothing, so that a change of
  // position flags alone still gets to the manager.
  XSizeHints hints = shell_hints(shell);
  XSetWMNormalHints(XtDisplay(shell), XtWindow(shell), &hints);
}

void x_set_window_size(frame *f, bool change_gravity, int width, int height) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out || !out->window_desc) return;  // no window yet: its size is made with it
  block_input();
  if (change_gravity) f->win_gravity = NorthWestGravity;
  x_wm_set_size_hint(f, 0, false);
  // HEIGHT leaves out the toolkit menu bar, but the outer window includes it: 600 and a bar of 25
  // ask for 625.
  XResizeWindow(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), unsigned(width), unsigned(height + out->menu_bar_height));
  f->garbaged = true;
  frame_garbaged = true;
  fset_redisplay(f);

  if (!x_lax_frame_positioning) {
    if (FRAME_VISIBLE_P(f)) {
      x_wait_for_event(f, ConfigureNotify);
      frame_size_history_extra(f, build_string("x_set_window_size_1, visible"), f->native_width, f->native_height,
                               width, height, f->new_width, f->new_height);
    } else {
      frame_size_history_extra(f, build_string("x_set_window_size_1, invisible"), f->native_width,
                               f->native_height, width, height, f->new_width, f->new_height);
      // No wait is made for an invisible frame, so its text area is worked out here: 700 wide less
      // a scroll bar of 16, fringes of 8 and 8 and borders of 2 and 2 leaves 664.
      int border = FRAME_INTERNAL_BORDER_WIDTH(f);
      int scroll_bar_area = f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0;
      int text_width = width - scroll_bar_area - f->left_fringe_width - f->right_fringe_width - 2 * border;
      int text_height = height - f->menu_bar_height - f->tab_bar_height - f->tool_bar_height -
                        (f->horizontal_scroll_bars ? f->scroll_bar_height : 0) - 2 * border;
      adjust_frame_size(f, text_width, text_height, 5, false, Qx_set_window_size_1);
    }
  }

  x_clear_under_internal_border(f);
  if (WINDOWP(f->root_window)) mark_window_cursors_off(XWINDOW(f->root_window));
  cancel_mouse_face(f);
  unblock_input();
  do_pending_window_change(false);
}

void x_set_offset(frame *f, int xoff, int yoff, int change_gravity) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);

  // XOFF and YOFF are read only for a positive CHANGE_GRAVITY; otherwise the position already
  // stored is used. Zero also switches off the offset correction and the learning below, while a
  // negative value keeps both.
  if (change_gravity > 0) {
    f->left_pos = xoff;
    f->top_pos = yoff;
    f->size_hint_flags &= ~(XNegative | YNegative);
    // A negative value counts from the far edge, and absolute_position below needs the flag to
    // tell it from a plain coordinate.
    if (xoff < 0) f->size_hint_flags |= XNegative;
    if (yoff < 0) f->size_hint_flags |= YNegative;
    f->win_gravity = NorthWestGravity;
  }
  absolute_position(f);

  block_input();
  x_wm_set_size_hint(f, 0, false);
  int x = f->left_pos, y = f->top_pos;
  if (change_gravity != 0 && dpyinfo->wm_type == X_WMTYPE_OFFSETTING) {
    // The correction goes into the request only; left_pos and top_pos keep the place wanted.
    x += out->wm_move_offset_x;
    y += out->wm_move_offset_y;
  }
  XMoveWindow(dpy, FRAME_OUTER_WINDOW(f), x, y);

  if (x_lax_frame_positioning) return unblock_input();
  // Without a manager in between, the server carries out the move itself, and one round trip is
  // enough.
  if (FRAME_PARENT_FRAME_P(f) || !NILP(Vx_no_window_manager)) {
    XSync(dpy, False);
    return unblock_input();
  }
  x_sync_with_move(f, f->left_pos, f->top_pos, dpyinfo->wm_type == X_WMTYPE_UNKNOWN);

  // Learn where this manager puts a window it is asked to move.
  if (change_gravity != 0 &&
      (dpyinfo->wm_type == X_WMTYPE_UNKNOWN ||
       (dpyinfo->wm_type == X_WMTYPE_OFFSETTING && out->wm_move_offset_x == 0 && out->wm_move_offset_y == 0))) {
    int real_x, real_y;
    x_real_positions(f, &real_x, &real_y);
    if (real_x == x && real_y == y) {
      dpyinfo->wm_type = X_WMTYPE_EXACT;
    } else {
      // The type belongs to the display but the offsets to each frame, which is why a frame with
      // zero offsets learns its own even when the type is known.
      dpyinfo->wm_type = X_WMTYPE_OFFSETTING;
      // Asked for 100,100 and found at 104,122, the offsets are -4 and -22; the second move asks
      // for 96,78, which the same shift brings to 100,100.
      out->wm_move_offset_x = x - real_x;
      out->wm_move_offset_y = y - real_y;
      XMoveWindow(dpy, FRAME_OUTER_WINDOW(f), x + out->wm_move_offset_x, y + out->wm_move_offset_y);
      x_sync_with_move(f, x, y, false);
    }
  }
  unblock_input();
}

void x_sync_with_move(frame *f, int left, int top, bool fuzzy) {
  // These tries do not sleep; each asks anew for the real position, so a quick manager costs
  // little time.
  for (int tries = 0; tries < 50; tries++) {
    int x, y;
    x_real_positions(f, &x, &y);
    // Fuzzy allows for a border and title bar: asked for 100,100, a window found at 104,122 is
    // near enough, being 4 and 22 away.
    if (fuzzy ? std::abs(x - left) <= 10 && std::abs(y - top) <= 40 : x == left && y == top) return;
  }
  // The manager is slow, or never moves it: give it half a second once.
  if (!input_blocked_p()) {
    // This wait lets input be handled meanwhile, which must not happen while input is blocked; the
    // other branch then only sleeps.
    wait_reading_process_output(0, 500000000, 0, false, Qnil, nullptr, 0);
  } else {
    struct timespec pause = {0, 500000000};
    sigset_t none;
    sigemptyset(&none);
    // The empty mask leaves signals deliverable during the sleep, so one can end it early.
    pselect(0, nullptr, nullptr, nullptr, &pause, &none);
  }
}

// ---------------------------------------------------------------------------
// Fullscreen.

void x_check_fullscreen(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  int current = 0;
  bool sticky = false, shaded = false;
  x_get_current_wm_state(f, FRAME_OUTER_WINDOW(f), &current, &sticky, &shaded);

  if (x_wm_supports(f, dpyinfo->atom_net_wm_state) || x_wm_supports(f, dpyinfo->atom_net_wm_state_fullscreen)) {
    // Already there: no message is sent, and want_fullscreen is left alone.
    if (int(f->want_fullscreen) == current) return;
    // Values above FULLSCREEN_MAXIMIZED name no size state and send nothing, but the request is
    // cleared all the same.
    if (f->want_fullscreen <= FULLSCREEN_MAXIMIZED) send_fullscreen_messages(f, int(f->want_fullscreen), current);
    f->want_fullscreen = FULLSCREEN_NONE;
    return;
  }
  // A manager that reparented the frame without EWMH decides for itself.
  if (FRAME_X_OUTPUT(f)->parent_window == dpyinfo->root_window) fullscreen_by_resizing(f);
}

void XTfullscreen_hook(frame *f) {
  // An invisible frame keeps its request in want_fullscreen.
  if (!FRAME_VISIBLE_P(f)) return;
  block_input();
  x_check_fullscreen(f);
  unblock_input();
}

// The symbol is passed to adjust_frame_size as the reason for the change, so it has to be defined
// before an invisible frame is resized.
void syms_of_xterm_wm() { DEFSYM(Qx_set_window_size_1, "x_set_window_size_1"); }
