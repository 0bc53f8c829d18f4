// The X terminal: what deleting an X terminal releases, how a broken
// connection or a fatal protocol error ends one display (or, when nothing
// else is left, the program) while the editor goes on elsewhere, and the
// terminal's operations on frames.

#include "xterm-display.h"

#include <X11/Intrinsic.h>

#include <alloca.h>
#include <setjmp.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "keyboard.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "window.h"
#include "xfns.h"
#include "xselect.h"
#include "xterm-dnd.h"
#include "xsmfns.h"
#include "widget.h"
#include "dispnew.h"
#include <X11/Shell.h>
#include <X11/StringDefs.h>

namespace {

// The connection x_connection_closed is closing, and its message.
Display *current_display;
const char *error_msg;

// Whether FRAME is an X frame of DPYINFO.
bool frame_of_display_p(lisp_object fr, x_display_info *dpyinfo) {
  frame *f = XFRAME(fr);
  return FRAME_LIVE_P(f) && FRAME_X_P(f) && FRAME_DISPLAY_INFO(f) == dpyinfo;
}

// Delete (without Lisp) every frame that WANTED picks, each as found.
template <typename Pick>
void delete_frames_picked(Pick wanted) {
  for (lisp_object tail = Fcopy_sequence(Vframe_list); CONSP(tail); tail = XCDR(tail))
    if (FRAME_LIVE_P(XFRAME(XCAR(tail))) && wanted(XCAR(tail))) delete_frame(XCAR(tail), Qnoolisp);
}

// The traps and failable ranges in force, for the message of the last display.
void print_error_handlers(x_display_info *dpyinfo) {
  bool ranges = dpyinfo->next_failable_request && dpyinfo->next_failable_request != dpyinfo->failable_requests;
  if (!ranges && !x_error_message) return;
  fputs("X error handlers currently installed:\n", stderr);
  if (ranges) {
    for (failable_request *r = dpyinfo->failable_requests; r < dpyinfo->next_failable_request; r++) {
      if (r->end)
        fprintf(stderr, "Ignoring errors between %lu to %lu\n", r->start, r->end);
      else
        fprintf(stderr, "Ignoring errors from %lu onwards\n", r->start);
    }
  }
  for (x_error_trap *trap = x_error_message; trap; trap = trap->next)
    fprintf(stderr, "Trapping errors from %lu\n", trap->first_request);
}

// Where x_dnd_io_error_handler returns to: the drag's goodbye to its target
// found the connection dead.
jmp_buf x_dnd_disconnect_handler;

// The display a drag talks through: the finish connection's while the
// answer to its drop is awaited, else its source frame's.
Display *drag_display() {
  if (x_dnd_waiting_for_finish) return x_dnd_finish_display;
  return x_dnd_frame ? FRAME_X_DISPLAY(x_dnd_frame) : nullptr;
}

// Tell the current target of a drag from DPYINFO that the drag leaves.
void leave_drop_target(x_display_info *dpyinfo) {
  frame *f = x_dnd_frame;
  if (!x_dnd_last_seen_window) return;
  if (x_dnd_last_protocol_version != -1) {
    x_dnd_send_leave(f, x_dnd_last_seen_window, x_dnd_last_seen_toplevel);
  } else if (x_dnd_last_motif_style != 0 && x_dnd_last_motif_style != 1 && x_dnd_last_motif_style != 3 &&
             x_dnd_motif_setup_p) {
    // No round trip: this may run inside Xlib's error handler.
    x_dnd_send_xm_cancel(dpyinfo, f, x_dnd_last_seen_window, dpyinfo->last_user_time);
  }
  XFlush(dpyinfo->display);
}

// The drag's I/O-error handler while it says goodbye: back to the caller.
[[noreturn]] int x_dnd_io_error_handler(Display *) { _longjmp(x_dnd_disconnect_handler, 1); }

// leave_drop_target when DPY is the display of a running drag, with an
// I/O-error handler that comes back here; false when the connection was
// found dead.
bool leave_drop_target_safely(Display *dpy, x_display_info *dpyinfo) {
  XIOErrorHandler previous = XSetIOErrorHandler(x_dnd_io_error_handler);
  bool alive = true;
  if (!_setjmp(x_dnd_disconnect_handler)) {
    if (x_dnd_in_progress && dpyinfo && dpy == drag_display()) leave_drop_target(dpyinfo);
  } else {
    alive = false;
  }
  XSetIOErrorHandler(previous);
  return alive;
}

// Close the descriptor of a connection Xlib has given up on. Closing a socket
// with unread input resets it, and the server then drops the requests it has
// not read yet (such as a drag's goodbye sent just before). So the write side
// is shut first and the server's end of file awaited, briefly: a broken
// connection gives it at once.
void close_lost_connection(int fd) {
  shutdown(fd, SHUT_WR);
  char discard[4096];
  for (ptrdiff_t drained = 0; drained < (16 << 20);) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 500);
    if (ready < 0 && errno == EINTR) continue;
    ptrdiff_t got = ready > 0 ? rerid_read(fd, discard, sizeof discard) : 0;
    if (got <= 0) break;  // end of file, failure or half a second of silence
    drained += got;
  }
  rerid_close(fd);
}

}  // namespace

void x_connection_closed(Display *dpy, const char *message, bool ioerror) {
  ptrdiff_t depth = specpdl_depth();
  if (current_display == dpy) return;  // a further error while this one is handled
  current_display = dpy;
  x_display_info *dpyinfo = x_display_info_for_display(dpy);
  size_t length = strlen(message) + 1;
  char *copy = static_cast<char *>(alloca(length));
  memcpy(copy, message, length);
  error_msg = copy;

  specbind(Qinhibit_redisplay, Qt);
  if (x_dnd_in_progress || x_dnd_waiting_for_finish) {
    // A connection that died under the goodbye is a lost one from here on.
    if (!ioerror && !leave_drop_target_safely(dpy, dpyinfo)) ioerror = true;
    x_dnd_end_on_connection_loss(dpyinfo, !ioerror);
  }
  if (dpyinfo) {
    // Deleting its last frame must not delete the terminal under us.
    dpyinfo->reference_count++;
    dpyinfo->terminal_->reference_count++;
    if (ioerror) dpyinfo->display = nullptr;  // nothing below may talk to a dead connection
  }
  block_input();

  // Frames elsewhere whose minibuffer is on this display go first.
  delete_frames_picked([dpyinfo](lisp_object fr) {
    frame *f = XFRAME(fr);
    if (!FRAME_X_P(f) || f->tooltip || !WINDOWP(f->minibuffer_window)) return false;
    lisp_object mini_frame = XWINDOW(f->minibuffer_window)->frame;
    return !EQ(mini_frame, fr) && frame_of_display_p(mini_frame, dpyinfo);
  });
  delete_frames_picked([dpyinfo](lisp_object fr) {
    if (!frame_of_display_p(fr, dpyinfo)) return false;
    KVAR(FRAME_KBOARD(XFRAME(fr)), Vdefault_minibuffer_frame) = Qt;
    return true;
  });

  if (dpyinfo) {
    dpyinfo->display = nullptr;
    dpyinfo->reference_count--;
    dpyinfo->terminal_->reference_count--;
    if (dpyinfo->reference_count != 0) rerid_abort(__FILE__, __LINE__, "a lost display kept frames");
    if (terminal_list == dpyinfo->terminal_ && !terminal_list->next_terminal) {
      fprintf(stderr, "%s\n", error_msg);
      if (!ioerror) print_error_handlers(dpyinfo);
      fflush(stderr);
    }
    Fdelete_terminal(make_lisp_terminal(dpyinfo->terminal_), Qnoolisp);
  }

  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
    for (lisp_object tail = Vframe_list; CONSP(tail); tail = XCDR(tail))
      if (!NILP(do_switch_frame(XCAR(tail), false, true, Qnil))) break;

  unblock_input();
  if (!terminal_list || !FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
    Fkill_rerid(make_fixnum(70), Qnil);

  totally_unblock_input();
  unbind_to(depth, Qnil);
  clear_waiting_for_input();
  current_display = nullptr;
  error("%s", error_msg);
}

void x_delete_terminal(terminal *t) {
  if (!t->name) return;
  auto *dpyinfo = static_cast<x_display_info *>(t->display_info);
  block_input();
  delete_frames_picked([t](lisp_object fr) { return XFRAME(fr)->terminal_ == t; });

  if (dpyinfo->display && dpyinfo->xim) XCloseIM(dpyinfo->xim);
  dpyinfo->xim = nullptr;
  if (dpyinfo->xim_styles) XFree(dpyinfo->xim_styles);
  dpyinfo->xim_styles = nullptr;

  image_destroy_all_bitmaps(dpyinfo);
  xfree(dpyinfo->bitmaps);
  dpyinfo->bitmaps = nullptr;
  dpyinfo->bitmaps_last = 0;

  if (dpyinfo->display) {
    XSetCloseDownMode(dpyinfo->display, DestroyAll);
    if (dpyinfo->scratch_cursor_gc) XFreeGC(dpyinfo->display, dpyinfo->scratch_cursor_gc);
    if ((x_dnd_in_progress || x_dnd_waiting_for_finish) && drag_display() == dpyinfo->display)
      x_dnd_end_on_connection_loss(dpyinfo, false);
    XtCloseDisplay(dpyinfo->display);
    dpyinfo->display = nullptr;
  } else if (dpyinfo->connection >= 0) {
    // A lost connection: the toolkit cannot close it without talking to it.
    close_lost_connection(dpyinfo->connection);
  }

  if (dpyinfo->xkb_desc) XkbFreeKeyboard(dpyinfo->xkb_desc, XkbAllComponentsMask, True);
  dpyinfo->xkb_desc = nullptr;
  if (dpyinfo->modmap) XFreeModifiermap(dpyinfo->modmap);
  dpyinfo->modmap = nullptr;

  if (dpyinfo->connection >= 0) delete_keyboard_wait_descriptor(dpyinfo->connection);
  dpyinfo->connection = -1;

  if (t->id == 1 && x_session_have_connection()) x_session_close();
  delete_terminal(t);
  t->display_info = nullptr;
  x_forget_display_selections(dpyinfo);

  x_forget_noop_display(dpyinfo);
  for (x_display_info **link = &x_display_list; *link; link = &(*link)->next)
    if (*link == dpyinfo) {
      *link = dpyinfo->next;
      break;
    }

  x_free_color_caches(dpyinfo);
  xfree(dpyinfo->id_name);
  xfree(dpyinfo->dnd_atoms);
  xfree(dpyinfo->monitored_selections);
  xfree(dpyinfo->protected_windows);
  if (dpyinfo->net_supported_atoms) XFree(dpyinfo->net_supported_atoms);
  xfree(dpyinfo);
  unblock_input();
}

