// Least working form of the window-state events that confirm mapping,
// unmapping and reparenting, until their module lands.
#include <initializer_list>

#include <X11/Xatom.h>

#include "eval.h"
#include "globals.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// Keeps a frame's visible and iconified state, parent window and position in step with what the X
// server and the window manager report. x_handle_window_state_event finds the frame by its outer
// window and ignores events for windows that have none. Mapping and property changes can both lead
// to make_visible, which also records in has_been_visible that the frame was shown. MapNotify
// reads that flag to tell a first showing from later ones, so it must do so before calling
// make_visible.
void make_visible(frame *f) {
  make_frame_visible_1(f, 1);
  f->iconified = false;
  gui_consider_frame_title(make_lisp_frame(f));
  FRAME_X_OUTPUT(f)->has_been_visible = true;
}

}  // namespace

// Returns false on every path, even after changing the frame, so the result does not tell whether
// anything was updated.
bool x_handle_window_state_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  (void)any, (void)h;
  switch (event->type) {
    case MapNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xmap.window);
      if (!f) return false;
      int size_state;
      bool sticky, shaded;
      bool not_hidden = x_get_current_wm_state(f, event->xmap.window, &size_state, &sticky, &shaded);
      if (!FRAME_X_OUTPUT(f)->has_been_visible) x_check_fullscreen(f);
      // A mapped window can still be marked hidden by the window manager, so mapping alone is not
      // enough. A frame with an explicit parent is taken as visible whatever that state says.
      if (not_hidden || FRAME_X_OUTPUT(f)->explicit_parent) make_visible(f);
      return false;
    }
    case UnmapNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xunmap.window);
      if (!f) return false;
      // Read before the next call clears visibility. A frame that was visible or iconified ends up
      // iconified, while one that was neither stays plainly invisible.
      bool shown = FRAME_VISIBLE_P(f) || f->iconified;
      make_frame_visible_1(f, 0);
      if (shown) f->iconified = true;
      return false;
    }
    case ReparentNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xreparent.window);
      if (!f) return false;
      FRAME_X_OUTPUT(f)->parent_window = event->xreparent.parent;
      if (!FRAME_PARENT_FRAME_P(f)) {
        x_real_positions(f, &f->left_pos, &f->top_pos);
        // A new parent can mean that another window manager has taken over, so what was known
        // about its type is dropped.
        dpyinfo->wm_type = X_WMTYPE_UNKNOWN;
      }
      return false;
    }
    case PropertyNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xproperty.window);
      if (!f || FRAME_X_OUTPUT(f)->explicit_parent) return false;
      Atom atom = event->xproperty.atom;
      if (atom == dpyinfo->atom_net_wm_state) {
        int size_state;
        bool sticky, shaded;
        bool not_hidden = x_get_current_wm_state(f, event->xproperty.window, &size_state, &sticky, &shaded);
        // Acts just where the property and the iconified flag disagree, so a repeated notification
        // changes nothing.
        if (not_hidden && f->iconified) {
          make_visible(f);
        } else if (!not_hidden && !f->iconified) {
          make_frame_visible_1(f, 0);
          f->iconified = true;
        }
      } else if (atom == dpyinfo->atom_wm_state && !FRAME_PARENT_FRAME_P(f)) {
        unsigned long n = 0;
        Atom actual;
        int format;
        unsigned long after;
        unsigned char *data = nullptr;
        // The window may be destroyed before the request reaches the server; the error is then
        // caught here and has to be asked for before catching ends.
        x_catch_errors(dpyinfo->display);
        int status = XGetWindowProperty(dpyinfo->display, event->xproperty.window, atom, 0, 2, False,
                                        AnyPropertyType, &actual, &format, &n, &after, &data);
        bool failed = x_had_errors_p(dpyinfo->display);
        x_uncatch_errors();
        // WM_STATE holds two 32-bit items, the state and an icon window, so any other shape is
        // ignored.
        if (status == Success && !failed && format == 32 && n == 2) {
          // Xlib returns format 32 items as longs, even where a long has 64 bits.
          long state = reinterpret_cast<long *>(data)[0];
          if (state == NormalState && f->iconified) {
            // Where the manager supports the hidden state, the _NET_WM_STATE branch above decides
            // about iconifying, and IconicState is not acted on here.
            make_visible(f);
          } else if (state == IconicState && !x_wm_supports(f, dpyinfo->atom_net_wm_state_hidden)) {
            make_frame_visible_1(f, 0);
            f->iconified = true;
          }
        }
        // The buffer can be allocated even when the checks above rejected its contents.
        if (data) XFree(data);
      }
      return false;
    }
    default: return false;
  }
}
