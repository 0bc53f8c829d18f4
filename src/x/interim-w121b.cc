// interim: copies of the ownership side of selections, which is built in
// parallel; each goes when that side is merged.  Until then no selection
// is owned here, so local requests find nothing.

#include "frame.h"
#include "globals.h"
#include "terminal.h"
#include "xfns.h"
#include "xselect.h"

// interim: replaced by the ownership side's frame choice
frame *frame_for_x_selection(lisp_object object) {
  auto usable = [](lisp_object fr) { return FRAMEP(fr) && FRAME_LIVE_P(XFRAME(fr)) && FRAME_WINDOW_P(XFRAME(fr)); };
  if (NILP(object)) {
    if (usable(selected_frame)) return XFRAME(selected_frame);
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      if (usable(fr)) return XFRAME(fr);
    }
    return nullptr;
  }
  if (TERMINALP(object)) {
    terminal *t = XTERMINAL(object);
    if (t->type != output_x_window) return nullptr;
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      if (FRAME_LIVE_P(XFRAME(fr)) && XFRAME(fr)->terminal_ == t) return XFRAME(fr);
    }
    return nullptr;
  }
  return usable(object) ? XFRAME(object) : nullptr;
}

// interim: replaced by the ownership side's local conversion
lisp_object x_get_local_selection(lisp_object, lisp_object, bool, x_display_info *, lisp_object, bool) {
  return Qnil;
}

// interim: replaced by the ownership side's chunk size
ptrdiff_t selection_quantum(x_display_info *dpyinfo) {
  long max = XExtendedMaxRequestSize(dpyinfo->display);
  if (!max) max = XMaxRequestSize(dpyinfo->display);
  return max <= 4194327 ? (max - 25) * 4 : 0xFFFFFF;
}

// interim: replaced by the ownership side's PropertyNotify handler
void x_handle_property_notify(const XPropertyEvent *event) {
  if (x_handle_property_wait(event)) return;
}

// interim: replaced by the ownership side's variables
void syms_of_xselect_get_interim() {
  DEFVAR_INT("x-selection-timeout", x_selection_timeout,
             "Milliseconds to wait for a selection owner's reply or transfer; 0 means no limit.");
  x_selection_timeout = 0;
  DEFVAR_LISP("x-selection-alias-alist", Vx_selection_alias_alist,
              "Alist of selection names and the names whose records answer for them.");
  Vx_selection_alias_alist = Qnil;
}
