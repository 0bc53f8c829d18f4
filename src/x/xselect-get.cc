// Asking other clients for their selections: the conversion request and its
// reply, reading the reply property whole or in INCR chunks, and the waits
// for the events that pace them.  Also owns the tracked-owner table kept
// from XFixes, client messages sent from Lisp and incoming drag-and-drop
// messages turned into input events.

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <sys/select.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "atimer.h"
#include "bignum.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lread.h"
#include "message.h"
#include "pdumper.h"
#include "process.h"
#include "rerid.h"
#include "terminal.h"
#include "timespec.h"
#include "xfns.h"
#include "xselect.h"

namespace {

// One awaited PropertyNotify.
struct property_change_wait {
  int identifier;
  Display *display;
  Window window;
  Atom property;
  // The PropertyNotify state that ends the wait. Waits for incoming chunks ask for
  // PropertyNewValue, so the PropertyDelete notify caused by this side's own XDeleteProperty on
  // the same window and atom does not count as data.
  int desired_state;
  // Set by x_handle_property_wait even when the wait is not the reply object. An event handled
  // before the waiting starts is thus remembered here, though nobody was watching the cell yet.
  bool arrived;
  property_change_wait *next;
};

int prop_location_identifier;
// The outstanding waits, newest first. x_handle_property_wait searches them and
// unexpect_property_change unlinks them.
property_change_wait *property_change_wait_list;
// The one wait whose event also sets the car of property_change_reply and so wakes wait_for_cell;
// null when none is being waited on. It points into the list above and does not own the wait.
property_change_wait *property_change_reply_object;
// Car t once the reply object's event came.
lisp_object property_change_reply;
// Car nil while waiting, t when the owner sent the data, `lambda' when it refused.
lisp_object reading_selection_reply;
// Requestor window and selection of the latest conversion request. x_handle_selection_notify
// compares replies with both, and None here matches no real requestor.
Window reading_selection_window;
Atom reading_which_selection;

// The first allocation for an incoming INCR value: the owner's estimate is
// only a hint, so no more is taken before the data comes.
constexpr ptrdiff_t incr_initial_cap = 1 << 20;

// Run at startup and again after a dump is loaded: pointers and window ids from the dumping
// process mean nothing in the new one, so they are dropped without being freed.
void reset_reading_state() {
  property_change_wait_list = nullptr;
  property_change_reply_object = nullptr;
  reading_selection_window = None;
  reading_which_selection = None;
}

// Put a new wait at the head of the list; the caller must pass it to unexpect_property_change in
// the end. Register it before events are next handled: a notify that finds no matching wait is not
// remembered anywhere.
property_change_wait *expect_property_change(Display *display, Window window, Atom property, int state) {
  auto *pcw = static_cast<property_change_wait *>(xmalloc(sizeof(property_change_wait)));
  pcw->identifier = ++prop_location_identifier;
  pcw->display = display;
  pcw->window = window;
  pcw->property = property;
  pcw->desired_state = state;
  pcw->arrived = false;
  pcw->next = property_change_wait_list;
  property_change_wait_list = pcw;
  return pcw;
}

// Unwinding of a wait: off the list, no longer the reply object, freed.
void unexpect_property_change(void *arg) {
  auto *pcw = static_cast<property_change_wait *>(arg);
  // Walks the links rather than the nodes, so removing the head needs no special case. A wait that
  // is not on the list leaves it unchanged and is still freed below.
  for (property_change_wait **p = &property_change_wait_list; *p; p = &(*p)->next)
    if (*p == pcw) {
      *p = pcw->next;
      break;
    }
  if (property_change_reply_object == pcw) property_change_reply_object = nullptr;
  xfree(pcw);
}

// The delayed "waiting" message of one request.  A one-shot timer's handle
// dies when it runs, so only one that has not run is cancelled.
struct waiting_message {
  // The one-second timer that show_waiting_message answers. The struct lives on the stack of
  // x_get_foreign_selection, so the timer must have run or been cancelled before that function is
  // left; the unwinding through cancel_waiting_message sees to it on errors and quits too.
  atimer *timer;
  bool shown;
};

void cancel_waiting_message(void *arg) {
  auto *w = static_cast<waiting_message *>(arg);
  if (!w->shown) cancel_atimer(w->timer);
}

void show_waiting_message(atimer *timer) {
  static_cast<waiting_message *>(timer->client_data)->shown = true;
  message3_nolog(build_string("Waiting for reply from selection owner..."));
}

// Wait for CELL's car for at most `x-selection-timeout' ms: through the
// central wait loop, or reading X events here while input is blocked.
void wait_for_cell(lisp_object cell) {
  // A negative timeout counts as 0. The milliseconds are split for the callees: 2500 becomes 2
  // seconds and 500000000 nanoseconds. Nothing is returned, so callers learn of a timeout by
  // finding the awaited state still unset.
  intmax_t ms = x_selection_timeout < 0 ? 0 : x_selection_timeout;
  intmax_t secs = ms / 1000;
  int nsecs = int(ms % 1000) * 1000000;
  if (input_blocked_p()) {
    x_wait_for_cell_change(cell, secs, nsecs);
    return;
  }
  wait_reading_process_output(secs, nsecs, 0, false, cell, nullptr, 0);
}

void free_buffer_unwind(void *holder) {
  // Takes the address of the variable holding the block, not the block itself: reallocation may
  // move the block while the unwinding is pending, and a caller that has given the block away sets
  // the variable to null.
  auto **p = static_cast<unsigned char **>(holder);
  xfree(*p);
  *p = nullptr;
}

// Make room for NEEDED bytes plus the final zero in *BUF of *CAP bytes.
void grow_buffer(unsigned char **buf, ptrdiff_t *cap, ptrdiff_t needed) {
  // The bound is checked before 1 is added for the final zero, so the sums below cannot overflow;
  // a negative NEEDED is refused as well.
  if (needed < 0 || needed >= STRING_BYTES_BOUND) memory_full(SIZE_MAX);
  if (needed + 1 <= *cap) return;
  // Doubling keeps the number of copies low when many chunks arrive. With a capacity of 4097, a
  // need of 5000 gives 8194, while a need of 10000 gives exactly 10001. Above half the bound
  // doubling is given up for the exact need.
  ptrdiff_t want = *cap > STRING_BYTES_BOUND / 2 ? needed + 1 : (*cap * 2 > needed + 1 ? *cap * 2 : needed + 1);
  *buf = static_cast<unsigned char *>(xrealloc(*buf, size_t(want)));
  *cap = want;
}

void report_missing_reply(x_display_info *dpyinfo, Atom selection_atom, lisp_object target_type, Atom actual_type) {
  block_input();
  // The server is asked again at this point, so that a refusal by an existing owner and a
  // selection nobody owns get different messages.
  bool owned = XGetSelectionOwner(dpyinfo->display, selection_atom) != None;
  unblock_input();
  if (owned) {
    lisp_object what =
        actual_type != None ? list2(target_type, x_atom_to_symbol(dpyinfo, actual_type)) : target_type;
    lisp_object args[] = {build_string("Selection owner couldn't convert: %s"), what};
    Fmessage(2, args);
  } else {
    lisp_object args[] = {build_string("No selection: %s"), x_atom_to_symbol(dpyinfo, selection_atom)};
    Fmessage(2, args);
  }
}

// Declared ahead because receive_incremental_selection calls it, while its definition follows
// further down with the other property readers.
bool append_window_property(Display *display, Window window, Atom property, unsigned char **block,
                            ptrdiff_t *cap, ptrdiff_t prefix, ptrdiff_t *filled, Atom *type_ret, int *format_ret);

// Read an incoming INCR value into *BLOCK (owned by the caller's unwinding),
// after PREFIX bytes, and return its byte count, with the type and format of
// the last read.  Each chunk is read straight to its place.
ptrdiff_t receive_incremental_selection(x_display_info *dpyinfo, Window window, Atom property, ptrdiff_t estimate,
                                        unsigned char **block, ptrdiff_t prefix, Atom *type_ret, int *format_ret) {
  Display *display = dpyinfo->display;
  // Room for the prefix, the capped estimate and a final zero. An estimate of 4294967295 still
  // takes just 1048576 bytes of data space at first; append_window_property enlarges the block
  // when more comes. The reallocation reuses the block that held the INCR property, so the caller
  // must have copied the estimate out before.
  ptrdiff_t cap = prefix + (estimate < incr_initial_cap ? estimate : incr_initial_cap) + 1;
  *block = static_cast<unsigned char *>(xrealloc(*block, size_t(cap)));
  ptrdiff_t filled = 0;

  block_input();
  // Without PropertyChange events on the window the owner's chunks would go unnoticed, so the mask
  // is set before the delete that lets the owner begin.
  XSelectInput(display, window, 0x63807D);  // the frame's usual mask with PropertyChange
  XDeleteProperty(display, window, property);  // tells the owner to start
  // Registering after the delete loses nothing: input stays blocked until the wait is on the list,
  // so no event is handled in between.
  property_change_wait *wait = expect_property_change(display, window, property, PropertyNewValue);
  property_change_reply_object = wait;
  XFlush(display);
  unblock_input();

  for (;;) {
    // The cell is cleared before the arrived flag is tested. If the notify was handled between the
    // registration and this line, clearing erases its mark in the cell, but the flag still holds
    // and the waiting is skipped.
    XSETCAR(property_change_reply, Qnil);
    ptrdiff_t depth = specpdl_depth();
    record_unwind_protect_ptr(unexpect_property_change, wait);
    if (!wait->arrived) {
      property_change_reply_object = wait;
      wait_for_cell(property_change_reply);
    }
    // Copied now because unbind_to runs unexpect_property_change, which frees the wait. The error
    // is raised after that, with the caller's unwinding left to free the block.
    bool arrived = wait->arrived;
    unbind_to(depth, Qnil);
    if (!arrived) error("Timed out waiting for property-notify event");

    // The estimate may have been short: the block grows as the data comes.
    ptrdiff_t before = filled;
    append_window_property(display, window, property, block, &cap, prefix, &filled, type_ret, format_ret);
    // A zero-length property ends an INCR transfer. A property that could not be read adds nothing
    // either and ends the loop the same way, which is why the return value of the read is not
    // looked at.
    if (filled == before) break;  // the owner's end mark
    block_input();
    // Must come after the chunk has been appended: the deletion is the owner's signal to write the
    // next chunk to the same property. The next wait is registered in the same blocked section, as
    // for the first chunk.
    XDeleteProperty(display, window, property);  // asks for the next chunk
    wait = expect_property_change(display, window, property, PropertyNewValue);
    property_change_reply_object = wait;
    XFlush(display);
    unblock_input();
  }
  (*block)[prefix + filled] = 0;
  // Counts the data alone, without the prefix or the final zero.
  return filled;
}

}  // namespace

// ---------------------------------------------------------------------------
// Waits.

bool x_handle_property_wait(const XPropertyEvent *event) {
  // One event satisfies at most one wait, the newest that matches. Waits already satisfied are
  // passed over, so two waits for the same property need two events. True tells the caller that
  // the event was awaited.
  for (property_change_wait *pcw = property_change_wait_list; pcw; pcw = pcw->next) {
    if (pcw->arrived || pcw->property != event->atom || pcw->window != event->window ||
        pcw->display != event->display || pcw->desired_state != event->state)
      continue;
    pcw->arrived = true;
    // Other waits just get their flag; waking the cell for them would end a wait that is about a
    // different property.
    if (pcw == property_change_reply_object) XSETCAR(property_change_reply, Qt);
    return true;
  }
  return false;
}

void x_wait_for_cell_change(lisp_object cell, intmax_t seconds, intmax_t nanoseconds) {
  // A fixed deadline rather than a span: unrelated events and interrupted calls send the loop
  // round again, and the remaining time is worked out anew on each pass, so they do not prolong
  // the wait.
  struct timespec deadline =
      timespec_add(current_timespec(), timespec{time_t(seconds), long(nanoseconds)});
  fd_set readable;
  FD_ZERO(&readable);
  bool first = true;
  for (;;) {
    for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next) {
      if (!dpyinfo->display || dpyinfo->connection < 0) continue;
      // The first pass looks at all open displays without consulting the set, because Xlib may
      // already have read events into its queue, and pselect would not report those. Later passes
      // go by the connections found readable.
      if (!first && !FD_ISSET(dpyinfo->connection, &readable)) continue;
      while (XPending(dpyinfo->display) > 0) {
        XEvent event;
        XNextEvent(dpyinfo->display, &event);
        // Gives the handler a place to hold an event back; it is stored in the keyboard buffer
        // once the handler has returned and before the cell is tested, so returning early does not
        // lose it.
        input_event hold_quit;
        clear_input_event(&hold_quit);
        hold_quit.arg = Qnil;
        int finish = 0;
        handle_one_xevent(dpyinfo, &event, &finish, &hold_quit);
        if (hold_quit.kind != no_event) kbd_buffer_store_event(&hold_quit);
        // Return as soon as the awaited reply is in; events behind it stay queued for the normal
        // reader.
        if (!NILP(XCAR(cell))) return;
        if (finish == 1) break;  // the handler asked for the read to stop
      }
    }
    first = false;
    struct timespec now = current_timespec();
    bool passed = now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
    // Tested after the events have been handled, so even a zero timeout handles what is already
    // pending once.
    if (!NILP(XCAR(cell)) || passed) return;
    struct timespec left = timespec_sub(deadline, now);
    FD_ZERO(&readable);
    int maxfd = -1;
    for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next) {
      if (!dpyinfo->display || dpyinfo->connection < 0) continue;
      FD_SET(dpyinfo->connection, &readable);
      if (dpyinfo->connection > maxfd) maxfd = dpyinfo->connection;
    }
    // No display has an open connection, so no reply can come and waiting out the time would be
    // pointless.
    if (maxfd < 0) return;
    int n = pselect(maxfd + 1, &readable, nullptr, nullptr, &left, nullptr);
    if (n < 0 && errno != EINTR) return;
    // After an interrupted call the contents of the set are not defined, so it is emptied and the
    // next pass only checks the cell and the deadline before selecting again.
    if (n < 0) FD_ZERO(&readable);
  }
}

// ---------------------------------------------------------------------------
// Requesting and reading.

void x_handle_selection_notify(const XSelectionEvent *event) {
  // Replies for another window or selection are ignored. A reply whose property is None is the
  // owner's refusal, recorded as `lambda' so that it differs both from success and from still
  // waiting.
  if (event->requestor != reading_selection_window || event->selection != reading_which_selection) return;
  XSETCAR(reading_selection_reply, event->property != None ? Qt : Qlambda);
}

namespace {

// One XGetWindowProperty as a failable request: the window may be another
// client's that is gone, or the atom one it made up.
int get_property_piece(x_display_info *dpyinfo, Display *display, Window window, Atom property, long offset,
                       long length, Atom *type, int *format, unsigned long *items, unsigned long *remaining,
                       unsigned char **data) {
  if (dpyinfo) x_ignore_errors_for_next_request(dpyinfo, 0);
  // The delete argument is False, so reading leaves the property in place. Callers delete it
  // themselves, since in an INCR transfer the deletion is a message to the owner and must come at
  // the right moment.
  int result = XGetWindowProperty(display, window, property, offset, length, False, AnyPropertyType, type, format,
                                  items, remaining, data);
  if (dpyinfo) x_stop_ignoring_errors(dpyinfo);
  return result;
}

// Append PROPERTY's data, read whole, to *BLOCK (an xmalloc block of *CAP
// bytes, or null), *FILLED bytes after its first PREFIX: the block grows as
// needed and keeps room for a final zero.  False, with the type None and the
// format 0, when the property has no data.
bool append_window_property(Display *display, Window window, Atom property, unsigned char **block,
                            ptrdiff_t *cap, ptrdiff_t prefix, ptrdiff_t *filled, Atom *type_ret, int *format_ret) {
  x_display_info *dpyinfo = x_display_info_for_display(display);
  block_input();
  ptrdiff_t quantum = dpyinfo ? selection_quantum(dpyinfo) : 4096;
  unsigned long bytes_remaining, size;
  unsigned char *tmp = nullptr;
  // A read of length 0 fetches no data but reports the type, the format and the full byte count,
  // which sizes the block in one step. Xlib may return a small buffer even so, hence the XFree.
  int result =
      get_property_piece(dpyinfo, display, window, property, 0, 0, type_ret, format_ret, &size, &bytes_remaining, &tmp);
  if (tmp) XFree(tmp);
  // A missing property and a failed request are treated alike. An existing but empty property
  // passes this test: it yields true with no bytes added and its own type and format.
  if (result != Success || *type_ret == None || *format_ret == 0) {
    *type_ret = None;
    *format_ret = 0;
    unblock_input();
    return false;
  }
  if (bytes_remaining >= size_t(STRING_BYTES_BOUND - *filled)) {
    unblock_input();
    memory_full(bytes_remaining);
  }
  // Runs even when the property is empty, so on success the block is non-null and has room for the
  // final zero.
  grow_buffer(block, cap, prefix + *filled + ptrdiff_t(bytes_remaining));
  ptrdiff_t start = *filled;
  while (bytes_remaining > 0) {
    Atom type;
    int format;
    unsigned long items;
    tmp = nullptr;
    // Offset and length are counted in 4-byte units whatever the format. With a quantum of 4096,
    // the reads ask for 1024 units at offsets 0, 1024, 2048 and so on. The offset is taken from
    // START because *FILLED may already include earlier INCR chunks.
    result = get_property_piece(dpyinfo, display, window, property, (*filled - start) / 4, quantum / 4, &type,
                                &format, &items, &bytes_remaining, &tmp);
    if (result != Success || !tmp) break;
    *type_ret = type;
    *format_ret = format;
    // The size in the packed form kept in the block: 1024 items of format 32 make 4096 bytes,
    // though Xlib's own array of longs takes 8192 where a long has 8 bytes.
    ptrdiff_t piece = ptrdiff_t(items) * (format / 8);
    if (piece > STRING_BYTES_BOUND - 1 - *filled) {
      XFree(tmp);
      break;
    }
    grow_buffer(block, cap, prefix + *filled + piece);  // the property grew meanwhile
    unsigned char *to = *block + prefix + *filled;
    if (format == 32) {
      // Xlib hands 32-bit items one per long.
      const long *longs = reinterpret_cast<const long *>(tmp);
      for (unsigned long i = 0; i < items; i++) {
        // Keeps the low 32 bits of each long and stores them packed, in the machine's byte order.
        // memcpy is used because the destination, lying after a prefix and earlier bytes, need not
        // be aligned.
        uint32_t v = uint32_t(longs[i]);
        memcpy(to + 4 * ptrdiff_t(i), &v, 4);
      }
    } else {
      memcpy(to, tmp, size_t(piece));
    }
    *filled += piece;
    XFree(tmp);
  }
  XFlush(display);
  unblock_input();
  return true;
}

}  // namespace

void x_get_window_property(Display *display, Window window, Atom property, unsigned char **data_ret,
                           ptrdiff_t *bytes_ret, Atom *actual_type_ret, int *actual_format_ret,
                           unsigned long *actual_size_ret) {
  *data_ret = nullptr;
  *bytes_ret = 0;
  *actual_size_ret = 0;
  // BUF stays null until the property is known to exist, so null in *DATA_RET means no property,
  // while an empty one gives a block with a count of 0. On success the caller owns the block and
  // must xfree it.
  unsigned char *buf = nullptr;
  ptrdiff_t cap = 0, filled = 0;
  if (!append_window_property(display, window, property, &buf, &cap, 0, &filled, actual_type_ret,
                              actual_format_ret))
    return;
  // Not counted in *BYTES_RET. The item count below divides by the item size: 12 bytes of format
  // 32 are 3 items.
  buf[filled] = 0;
  *data_ret = buf;
  *bytes_ret = filled;
  *actual_size_ret = *actual_format_ret ? static_cast<unsigned long>(filled / (*actual_format_ret / 8)) : 0;
}

lisp_object x_get_window_property_as_lisp_data(x_display_info *dpyinfo, Window window, Atom property,
                                               lisp_object target_type, Atom selection_atom, bool for_multiple) {
  Display *display = dpyinfo->display;
  unsigned char *data = nullptr;
  ptrdiff_t bytes = 0;
  Atom actual_type;
  int actual_format;
  unsigned long actual_size;
  ptrdiff_t depth = specpdl_depth();
  // Protects the variable DATA, so whatever block it holds when this function is left, by return
  // or by error, is freed, including one moved by the INCR reader.
  record_unwind_protect_ptr(free_buffer_unwind, &data);
  x_get_window_property(display, window, property, &data, &bytes, &actual_type, &actual_format, &actual_size);
  if (!data) {
    unbind_to(depth, Qnil);
    if (!for_multiple) report_missing_reply(dpyinfo, selection_atom, target_type, actual_type);
    return Qnil;
  }
  // With FOR_MULTIPLE the function just reads and converts: failures are not reported, no INCR
  // transfer is started and the property is left undeleted.
  if (!for_multiple) {
    if (actual_type == dpyinfo->atom_incr) {
      // The estimate comes from another client: a malformed property is no
      // data, and a missing estimate (some owners send none) is taken as 0.
      if (actual_format != 32) {
        unbind_to(depth, Qnil);
        report_missing_reply(dpyinfo, selection_atom, target_type, None);
        return Qnil;
      }
      // The estimate is copied out here because the INCR reader reuses the block it lies in.
      uint32_t estimate = 0;
      if (bytes >= 4) memcpy(&estimate, data, 4);
      // Gathered in a block that a text value takes over as its string's
      // data: a large value is not copied once more at the end.
      ptrdiff_t prefix = string_block_prefix();
      bytes = receive_incremental_selection(dpyinfo, window, property, ptrdiff_t(estimate), &data, prefix,
                                            &actual_type, &actual_format);
      block_input();
      // Deletes the empty property that marked the end, which completes the transfer for the
      // owner.
      XDeleteProperty(display, window, property);
      XFlush(display);
      unblock_input();
      lisp_object value;
      if (actual_format == 8 && actual_type != dpyinfo->atom_null) {
        lisp_object str = make_string_from_block(data, bytes, bytes, false);
        // From here the string owns the block; without this the unwinding would free memory still
        // in use by a live Lisp string.
        data = nullptr;  // the string's now
        value = selection_text_of_string(dpyinfo, str, actual_type);
      } else {
        // Other data is converted from behind the prefix and the block stays ours, to be freed by
        // the unwinding below.
        value = selection_data_to_lisp_data(dpyinfo, data + prefix, bytes, actual_type, actual_format);
      }
      return unbind_to(depth, value);
    }
    block_input();
    // The value is already in DATA, so the property can go; its deletion tells the owner that the
    // data has been received.
    XDeleteProperty(display, window, property);
    XFlush(display);
    unblock_input();
  }
  lisp_object value = selection_data_to_lisp_data(dpyinfo, data, bytes, actual_type, actual_format);
  return unbind_to(depth, value);
}

lisp_object x_get_foreign_selection(lisp_object selection_symbol, lisp_object target_type, lisp_object time_stamp,
                                    frame *f) {
  if (!FRAME_LIVE_P(f)) return Qnil;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *display = dpyinfo->display;
  Window requestor = FRAME_X_WINDOW(f);
  // Without an explicit time the last user action's is sent, so the request is dated by what the
  // user did rather than by when this code runs.
  Time requestor_time = NILP(time_stamp) ? dpyinfo->last_user_time : Time(cons_to_unsigned(time_stamp, ~Time(0)));
  Atom target_property = dpyinfo->atom_rerid_tmp;
  Atom selection_atom = symbol_to_x_atom(dpyinfo, selection_symbol);
  // A target given as a list is requested by its first element.
  Atom type_atom = symbol_to_x_atom(dpyinfo, CONSP(target_type) ? XCAR(target_type) : target_type);

  block_input();
  x_catch_errors(display);
  XConvertSelection(display, selection_atom, type_atom, target_property, requestor, requestor_time);
  x_check_errors(display, "Can't convert selection: %s");
  x_uncatch_errors_after_check();
  // Set while input is still blocked: a quick reply may already be queued, but it is not handled
  // until these are in place. Clearing the cell later could wipe out the answer and leave the wait
  // to time out.
  reading_selection_window = requestor;
  reading_which_selection = selection_atom;
  XSETCAR(reading_selection_reply, Qnil);
  unblock_input();

  ptrdiff_t depth = specpdl_depth();
  waiting_message delayed = {nullptr, false};
  // The message appears after one second, so prompt replies show nothing.
  delayed.timer = start_atimer(ATIMER_RELATIVE, timespec{1, 0}, show_waiting_message, &delayed);
  record_unwind_protect_ptr(cancel_waiting_message, &delayed);
  wait_for_cell(reading_selection_reply);
  unbind_to(depth, Qnil);

  lisp_object reply = XCAR(reading_selection_reply);
  // Three outcomes: a cell still nil is a timeout and signals an error, a refusal returns nil
  // quietly, and t means the property is ready to be read.
  if (NILP(reply)) error("Timed out waiting for reply from selection owner");
  if (EQ(reply, Qlambda)) return Qnil;
  return x_get_window_property_as_lisp_data(dpyinfo, requestor, target_property, target_type, selection_atom,
                                            false);
}

// ---------------------------------------------------------------------------
// Tracked owners.

void x_setup_selection_tracking(x_display_info *dpyinfo) {
  if (!CONSP(Vx_fast_selection_list) || !dpyinfo->xfixes_supported || dpyinfo->xfixes_major < 1) return;
  // Counted first to size the table; elements that are not symbols are skipped here and in the
  // filling loop alike, so both agree on N.
  int n = 0;
  for (lisp_object tail = Vx_fast_selection_list; CONSP(tail); tail = XCDR(tail))
    if (SYMBOLP(XCAR(tail))) n++;
  Display *display = dpyinfo->display;
  dpyinfo->selection_tracking_window = x_create_special_window(dpyinfo, dpyinfo->root_window);
  dpyinfo->monitored_selections = static_cast<x_display_info::monitored_selection *>(
      xmalloc(sizeof(x_display_info::monitored_selection) * size_t(n ? n : 1)));
  dpyinfo->n_monitored_selections = n;
  int i = 0;
  for (lisp_object tail = Vx_fast_selection_list; CONSP(tail) && i < n; tail = XCDR(tail)) {
    if (!SYMBOLP(XCAR(tail))) continue;
    Atom atom = symbol_to_x_atom(dpyinfo, strip_symbol(XCAR(tail)));
    dpyinfo->monitored_selections[i].name = atom;
    // This marker differs from None, which means "known to have no owner". x_find_selection_owner
    // also returns it for selections not tracked, and callers then ask the server.
    dpyinfo->monitored_selections[i].owner = 0xffffffff;  // not known yet
    XFixesSelectSelectionInput(display, dpyinfo->selection_tracking_window, atom,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionClientCloseNotifyMask);
    i++;
  }
  // Owners are queried after the events have been selected. A change made before the query shows
  // in its answer and a later one comes as an event, so none falls between the two.
  for (i = 0; i < n; i++)
    dpyinfo->monitored_selections[i].owner = XGetSelectionOwner(display, dpyinfo->monitored_selections[i].name);
}

Window x_find_selection_owner(x_display_info *dpyinfo, Atom selection) {
  for (int i = 0; i < dpyinfo->n_monitored_selections; i++)
    if (dpyinfo->monitored_selections[i].name == selection) return dpyinfo->monitored_selections[i].owner;
  return 0xffffffff;
}

bool x_handle_xfixes_selection_event(x_display_info *dpyinfo, const XEvent *event) {
  if (!dpyinfo->xfixes_supported || event->type != dpyinfo->xfixes_event_base + XFixesSelectionNotify) return false;
  const auto *notify = reinterpret_cast<const XFixesSelectionNotifyEvent *>(event);
  if (notify->window != dpyinfo->selection_tracking_window || notify->window == None) return false;
  // No early exit: a selection listed twice has two entries, and both are kept current.
  for (int i = 0; i < dpyinfo->n_monitored_selections; i++)
    if (dpyinfo->monitored_selections[i].name == notify->selection)
      dpyinfo->monitored_selections[i].owner = notify->owner;
  return true;
}

// ---------------------------------------------------------------------------
// Drag-and-drop messages.

int x_handle_dnd_message(frame *f, const XClientMessageEvent *event, x_display_info *dpyinfo, input_event *bufp,
                         bool root_window_coords, int root_x, int root_y) {
  bool registered = false;
  // Messages of types not registered through x-register-dnd-atom are declined with 0, and BUFP is
  // left untouched.
  for (ptrdiff_t i = 0; i < dpyinfo->dnd_atoms_length; i++)
    if (dpyinfo->dnd_atoms[i] == event->message_type) {
      registered = true;
      break;
    }
  if (!registered) return 0;
  // The format is the sender's word: only the protocol's three make items.
  if (event->format != 8 && event->format != 16 && event->format != 32) return 0;
  // A client message carries 20 bytes of data: 20 items of format 8, 10 of format 16 or 5 of
  // format 32.
  unsigned long size = 160 / unsigned(event->format);
  unsigned char packed[20];
  const unsigned char *data = reinterpret_cast<const unsigned char *>(event->data.b);
  // Xlib keeps format 32 items as longs, which may be 8 bytes wide, whereas the converter is given
  // packed 4-byte items, the same layout append_window_property produces.
  if (event->format == 32) {
    for (int i = 0; i < 5; i++) {
      uint32_t v = uint32_t(event->data.l[i]);
      memcpy(packed + 4 * i, &v, 4);
    }
    data = packed;
  }
  lisp_object type_symbol = x_atom_to_symbol(dpyinfo, event->message_type);
  lisp_object type_name = SYMBOLP(type_symbol) && !NILP(type_symbol) ? SYMBOL_NAME(type_symbol) : build_string("");
  // The event's argument is a vector of the type's name, the frame, the format and the converted
  // data, in that order.
  lisp_object vec = make_nil_vector(4);
  ASET(vec, 0, type_name);
  ASET(vec, 1, make_lisp_frame(f));
  ASET(vec, 2, make_fixnum(event->format));
  ASET(vec, 3, x_property_data_to_lisp(f, data, event->message_type, event->format, size));
  int x, y;
  if (root_window_coords)
    x_translate_coordinates(f, root_x, root_y, &x, &y);
  else
    x_relative_mouse_position(f, &x, &y);
  bufp->kind = drag_n_drop;
  bufp->frame_or_window = make_lisp_frame(f);
  // X client messages have no time field to take a timestamp from.
  bufp->timestamp = 0;
  bufp->x = make_fixnum(x);
  bufp->y = make_fixnum(y);
  bufp->arg = vec;
  bufp->modifiers = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("x-get-selection-internal", Fx_get_selection_internal, Sx_get_selection_internal, 2, 4, 0,
      "Return text selected from some X window.\n"
      "SELECTION-SYMBOL is typically `PRIMARY', `SECONDARY', or `CLIPBOARD'.\n"
      "TARGET-TYPE is the type of data desired, typically `STRING'.\n"
      "TIME-STAMP is the time to use in the XConvertSelection call for foreign\n"
      "selections; it defaults to the time of the last user interaction.\n"
      "TERMINAL is the X terminal to ask; nil means the selected frame's.")
(lisp_object selection_symbol, lisp_object target_type, lisp_object time_stamp, lisp_object terminal) {
  CHECK_SYMBOL(selection_symbol);
  CHECK_SYMBOL(target_type);
  if (EQ(target_type, QMULTIPLE)) error("Retrieving MULTIPLE selections is currently unimplemented");
  frame *f = frame_for_x_selection(terminal);
  if (!f) error("X selection unavailable for this frame");
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  lisp_object alias = Fassq(selection_symbol, Vx_selection_alias_alist);
  // The alias is followed once; its result is not looked up again.
  if (CONSP(alias) && SYMBOLP(XCDR(alias))) selection_symbol = XCDR(alias);
  // A selection this program owns is answered directly, without a request through the server.
  if (!NILP(x_local_selection(selection_symbol, dpyinfo))) {
    lisp_object val = x_get_local_selection(selection_symbol, target_type, true, dpyinfo, Qnil, false);
    // A leading symbol is the data's type and is dropped: (INTEGER 5) becomes 5, (INTEGER 5 6)
    // becomes (5 6), and (STRING . "abc") becomes "abc".
    if (CONSP(val) && SYMBOLP(XCAR(val))) {
      val = XCDR(val);
      if (CONSP(val) && NILP(XCDR(val))) val = XCAR(val);
    }
    return clean_local_selection_data(val);
  }
  if (!FRAME_LIVE_P(f)) return Qnil;
  return x_get_foreign_selection(selection_symbol, target_type, time_stamp, f);
}

DEFUN("x-selection-exists-p", Fx_selection_exists_p, Sx_selection_exists_p, 0, 2, 0,
      "Whether there is an owner for the given X selection.\n"
      "SELECTION is a symbol, typically `PRIMARY', `SECONDARY', or `CLIPBOARD';\n"
      "nil means `PRIMARY' and t `SECONDARY'.  TERMINAL is the X terminal to ask;\n"
      "nil means the selected frame's.")
(lisp_object selection, lisp_object terminal) {
  frame *f = frame_for_x_selection(terminal);
  if (NILP(selection)) selection = QPRIMARY;
  if (EQ(selection, Qt)) selection = QSECONDARY;
  CHECK_SYMBOL(selection);
  if (!f) return Qnil;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!NILP(x_local_selection(selection, dpyinfo))) return Qt;
  Atom atom = symbol_to_x_atom(dpyinfo, selection);
  if (atom == None) return Qnil;
  Window owner = x_find_selection_owner(dpyinfo, atom);
  // A tracked selection is answered from the table, saving a round trip to the server. Here None
  // is a real answer, no owner, and just the unknown marker leads to the query below.
  if (owner != 0xffffffff) return owner != None ? Qt : Qnil;
  block_input();
  owner = XGetSelectionOwner(dpyinfo->display, atom);
  unblock_input();
  return owner != None ? Qt : Qnil;
}

DEFUN("x-register-dnd-atom", Fx_register_dnd_atom, Sx_register_dnd_atom, 1, 2, 0,
      "Request that drag-and-drop client messages of type ATOM be made events.\n"
      "ATOM is a symbol or a string naming the message type.  FRAME names the\n"
      "display; nil means the selected frame's.")
(lisp_object atom, lisp_object frame_) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Atom x_atom;
  if (SYMBOLP(atom)) {
    x_atom = symbol_to_x_atom(dpyinfo, atom);
  } else if (STRINGP(atom)) {
    block_input();
    // False makes the server create the atom if it does not exist yet, so a type can be registered
    // before any client has used it.
    x_atom = XInternAtom(dpyinfo->display, SSDATA(atom), False);
    unblock_input();
  } else {
    error("ATOM must be a symbol or a string");
  }
  // Registering the same atom again changes nothing, so the table has no duplicates.
  for (ptrdiff_t i = 0; i < dpyinfo->dnd_atoms_length; i++)
    if (dpyinfo->dnd_atoms[i] == x_atom) return Qnil;
  if (dpyinfo->dnd_atoms_length == dpyinfo->dnd_atoms_size)
    dpyinfo->dnd_atoms = static_cast<Atom *>(
        xpalloc(dpyinfo->dnd_atoms, &dpyinfo->dnd_atoms_size, 1, -1, sizeof *dpyinfo->dnd_atoms));
  dpyinfo->dnd_atoms[dpyinfo->dnd_atoms_length++] = x_atom;
  return Qnil;
}

DEFUN("x-send-client-message", Fx_send_client_message, Sx_send_client_message, 6, 6, 0,
      "Send a client message of MESSAGE-TYPE to window DEST on DISPLAY.\n"
      "DEST is a frame (nil: the selected one), \"PointerWindow\", \"InputFocus\",\n"
      "or a window id (a number or a cons of numbers); 0 means the root window.\n"
      "FROM is the frame sending; MESSAGE-TYPE a string; FORMAT 8, 16 or 32;\n"
      "VALUES a list of numbers, conses of numbers and strings (atom names).")
(lisp_object display, lisp_object dest, lisp_object from, lisp_object message_type, lisp_object format,
 lisp_object values) {
  x_display_info *dpyinfo = check_x_display_info(display);
  CHECK_STRING(message_type);
  frame *f = decode_window_system_frame(from);
  CHECK_FIXNUM(format);
  CHECK_CONS(values);
  // Done before the event is built or anything is sent, so bad values signal an error with no side
  // effect.
  if (x_check_property_data(values) == -1) error("Bad data in VALUES, must be number, cons or string");
  intmax_t fmt = XFIXNUM(format);
  if (fmt != 8 && fmt != 16 && fmt != 32) error("FORMAT must be one of 8, 16 or 32");

  Window wdest;
  if (FRAMEP(dest) || NILP(dest)) {
    wdest = FRAME_OUTER_WINDOW(decode_window_system_frame(dest));
  } else if (STRINGP(dest)) {
    if (strcmp(SSDATA(dest), "PointerWindow") == 0)
      wdest = PointerWindow;
    else if (strcmp(SSDATA(dest), "InputFocus") == 0)
      wdest = InputFocus;
    else
      error("DEST as a string must be one of PointerWindow or InputFocus");
  } else if (NUMBERP(dest) || CONSP(dest)) {
    wdest = Window(cons_to_unsigned(dest, ~Window(0)));
  } else {
    error("DEST must be a frame, nil, string, number or cons");
  }
  // Remembered because WDEST is replaced by the root window next, and the event's window,
  // propagation and mask all depend on this choice.
  bool to_root = wdest == 0;
  if (to_root) wdest = dpyinfo->root_window;

  Atom type = x_intern_cached_atom(dpyinfo, SSDATA(message_type), false);
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.message_type = type;
  event.xclient.display = dpyinfo->display;
  event.xclient.format = int(fmt);
  // A message sent to the root names the FROM frame's outer window as its subject, the form window
  // managers expect; otherwise the event names its destination.
  event.xclient.window = to_root ? FRAME_OUTER_WINDOW(f) : wdest;
  x_fill_property_data(dpyinfo, values, event.xclient.data.b, 160 / fmt, int(fmt));

  block_input();
  // DEST may be any window id, so the server can reject it. The error arrives asynchronously and
  // is caught here and turned into a Lisp error.
  x_catch_errors_for_lisp(dpyinfo);
  // With an empty mask the server delivers the event to the client that created the window. For
  // the root, a mask is needed to reach the clients that have selected events there, such as the
  // window manager.
  XSendEvent(dpyinfo->display, wdest, to_root ? False : True, to_root ? 0xFFFFFF : 0, &event);
  XFlush(dpyinfo->display);
  x_check_errors_for_lisp(dpyinfo, "Failed to send client event: %s");
  x_uncatch_errors_for_lisp(dpyinfo);
  unblock_input();
  return Qnil;
}

void syms_of_xselect_get() {
  // The cells are made once and reused by all requests, which change just their cars; staticpro
  // keeps them from being collected while C++ code holds the only reference.
  reading_selection_reply = Fcons(Qnil, Qnil);
  staticpro(&reading_selection_reply);
  property_change_reply = Fcons(Qnil, Qnil);
  staticpro(&property_change_reply);
  prop_location_identifier = 0;
  pdumper_do_now_and_after_load(reset_reading_state);
}
