// interim: replaced by the selection-requesting module.  The least of
// requesting a selection that owning one needs: a plain (non-INCR) request
// and reply, reading a requestor's property, and the tracked-owner lookup.

#include <X11/Xatom.h>

#include "alloc.h"
#include "bignum.h"
#include "eval.h"
#include "globals.h"
#include "process.h"
#include "xfns.h"
#include "xselect.h"

namespace {
// The wait for a SelectionNotify: its cell (kept alive by the waiting frame's stack).
lisp_object *interim_reply_cell;
// These describe the one request being waited for: x_get_foreign_selection sets them before
// sending it, and x_handle_selection_notify compares and updates them when the reply comes.
Window interim_requestor;
Atom interim_property;
bool interim_refused;
}  // namespace

bool x_handle_property_wait(const XPropertyEvent *event) {
  (void)event;
  return false;
}

void x_handle_selection_notify(const XSelectionEvent *event) {
  // Without a cell nobody is waiting, so a late reply is dropped, as is one addressed to another
  // window.
  if (!interim_reply_cell || event->requestor != interim_requestor) return;
  // An owner that cannot convert the selection answers with property None.
  interim_refused = event->property == None;
  // Done last, since a non-nil car is what ends the wait.
  XSETCAR(*interim_reply_cell, Qt);
}

Window x_find_selection_owner(x_display_info *dpyinfo, Atom selection) {
  for (int i = 0; i < dpyinfo->n_monitored_selections; i++)
    if (dpyinfo->monitored_selections[i].name == selection) return dpyinfo->monitored_selections[i].owner;
  // Means that the selection is not tracked, which differs from a tracked one whose owner is None
  // (0).
  return 0xffffffff;
}

lisp_object x_get_window_property_as_lisp_data(x_display_info *dpyinfo, Window window, Atom property,
                                               lisp_object target_type, Atom selection_atom, bool for_multiple) {
  (void)target_type, (void)selection_atom;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char *data = nullptr;
  block_input();
  x_catch_errors(dpyinfo->display);
  // The property is deleted once it is read in full, except for a multiple request, where it stays
  // on the window.
  int status = XGetWindowProperty(dpyinfo->display, window, property, 0, 0x1fffffff, !for_multiple,
                                  AnyPropertyType, &type, &format, &items, &after, &data);
  bool failed = x_had_errors_p(dpyinfo->display);
  x_uncatch_errors_after_check();
  unblock_input();
  if (failed || status != Success || type == None || !data) {
    if (data) XFree(data);
    return Qnil;
  }
  // Counts 4 bytes for a 32-bit item whatever the size of a long: 3 such items give 12 bytes, and
  // 5 items of format 16 give 10.
  ptrdiff_t bytes = ptrdiff_t(items) * (format == 32 ? 4 : format / 8);
  // Xlib hands 32-bit items as longs: pack them for the conversion.
  if (format == 32)
    for (unsigned long i = 0; i < items; i++) {
      // Packing in place works because writing never overtakes reading. With 8-byte longs, item 2
      // is read from bytes 16 to 23 and written to bytes 8 to 11.
      uint32_t v = uint32_t(reinterpret_cast<long *>(data)[i]);
      memcpy(data + 4 * i, &v, 4);
    }
  USE_SAFE_ALLOCA;
  // The data moves to memory that is released on a non-local exit too, so Xlib's buffer can be
  // freed before the conversion runs. The extra byte keeps the size above zero for an empty
  // property.
  auto *copy = static_cast<unsigned char *>(SAFE_ALLOCA(size_t(bytes) + 1));
  memcpy(copy, data, size_t(bytes));
  XFree(data);
  lisp_object v = selection_data_to_lisp_data(dpyinfo, copy, bytes, type, format);
  SAFE_FREE();
  return v;
}

lisp_object x_get_foreign_selection(lisp_object selection, lisp_object target, lisp_object time_stamp,
                                    lisp_object frame_) {
  frame *f = XFRAME(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Time time = NILP(time_stamp) ? dpyinfo->last_user_time : Time(cons_to_unsigned(time_stamp, 0xffffffffu));
  Atom selection_atom = symbol_to_x_atom(dpyinfo, selection), target_atom = symbol_to_x_atom(dpyinfo, target);
  lisp_object cell = Fcons(Qnil, Qnil);
  // Input stays blocked until the wait's state is complete and the request is sent, so no reply is
  // handled halfway.
  block_input();
  interim_reply_cell = &cell;
  interim_requestor = FRAME_X_WINDOW(f);
  interim_property = dpyinfo->atom_rerid_tmp;
  interim_refused = false;
  XConvertSelection(dpyinfo->display, selection_atom, target_atom, interim_property, interim_requestor, time);
  XFlush(dpyinfo->display);
  unblock_input();
  intmax_t ms = x_selection_timeout > 0 ? x_selection_timeout : 0;
  // Splits milliseconds into seconds and nanoseconds: 2500 becomes 2 and 500000000. The cell is
  // passed along so that the reply can end the wait early.
  wait_reading_process_output(ms / 1000, int(ms % 1000) * 1000000, 0, false, cell, nullptr, 0);
  // The pointer refers to a local variable, so it is cleared before the error or return below.
  interim_reply_cell = nullptr;
  // A car that is still nil means no reply came, which is an error; a refusal is a reply and gives
  // nil.
  if (NILP(XCAR(cell))) error("Timed out waiting for reply from selection owner");
  if (interim_refused) return Qnil;
  return x_get_window_property_as_lisp_data(dpyinfo, FRAME_X_WINDOW(f), interim_property, target, selection_atom,
                                            false);
}
