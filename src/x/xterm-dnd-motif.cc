// The Motif drag protocol from the initiator's side: the selection atom a
// display's drags are named by, the display-wide targets table on the
// shared drag window, the initiator info, the receiver info of targets, the
// messages of a drag and the receiver's replies that end a drop.

#include "xterm-dnd-motif.h"

#include <X11/Xatom.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "lread.h"
#include "xfns.h"
#include "xselect.h"
#include "xterm-display.h"
#include "xterm-dnd.h"

// ---------------------------------------------------------------------------
// Bytes.

namespace {

// Works on promoted ints and lets the cast drop the high bits: 0x1234 gives 0x12 | 0x123400, which
// truncates to 0x3412.
uint16_t swap16(uint16_t v) { return uint16_t(v >> 8 | v << 8); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// memcpy rather than a pointer cast, because the protocol packs its fields: a list's atoms follow
// a two-byte count and need not lie on a four-byte boundary.
uint16_t get16(const uint8_t *p, bool swap) {
  uint16_t v;
  memcpy(&v, p, 2);
  return swap ? swap16(v) : v;
}
uint32_t get32(const uint8_t *p, bool swap) {
  uint32_t v;
  memcpy(&v, p, 4);
  return swap ? swap32(v) : v;
}
// Only the other host's mark means swapping.
bool swapped_order(uint8_t mark) {
  // Evaluated at compile time as the mark opposite to this host's. A byte that is neither mark
  // therefore reads as host order and is not rejected here; the parsers depend on their own length
  // and size checks for that.
  constexpr uint8_t other =
      XM_BYTE_ORDER_CUR_FIRST == XM_BYTE_ORDER_LSB_FIRST ? XM_BYTE_ORDER_MSB_FIRST : XM_BYTE_ORDER_LSB_FIRST;
  return mark == other;
}
void put16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }
void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

// One allocation holds the record and its atoms, with targets pointing just past the struct. A
// single free releases both, and the record must not be copied or moved as plain bytes, since
// targets would still point into the old block. When TARGETS is null the atoms are left
// uninitialized for the caller to fill.
xm_targets_table_rec *xm_new_targets_rec(uint16_t n_targets, const uint32_t *targets) {
  auto *rec = static_cast<xm_targets_table_rec *>(malloc(sizeof(xm_targets_table_rec) + 4 * size_t(n_targets)));
  if (!rec) return nullptr;
  rec->n_targets = n_targets;
  rec->targets = reinterpret_cast<uint32_t *>(rec + 1);
  if (targets && n_targets) memcpy(rec->targets, targets, 4 * size_t(n_targets));
  return rec;
}

// Slots may be null, as they are after a parse that stopped halfway, because free ignores null.
// COUNT must cover only slots that have been set.
void xm_free_targets_table(xm_targets_table_rec **recs, int count) {
  if (!recs) return;
  for (int i = 0; i < count; i++) free(recs[i]);
  free(recs);
}

// On success the caller owns *RECS_OUT and frees it with the header's target_list_count. On
// failure *RECS_OUT is null, though HEADER may already have been filled in, so its fields mean
// nothing then.
bool xm_parse_targets_table(const uint8_t *bytes, size_t length, xm_targets_table_header *header,
                            xm_targets_table_rec ***recs_out) {
  *recs_out = nullptr;
  if (length < XM_TARGETS_TABLE_HEADER_SIZE) return false;
  bool swap = swapped_order(bytes[0]);
  header->byte_order = bytes[0];
  header->protocol = bytes[1];
  header->target_list_count = get16(bytes + 2, swap);
  header->total_data_size = get32(bytes + 4, swap);
  int count = header->target_list_count;
  // An empty table still allocates one slot, because calloc of zero elements may return null and
  // would look like a failed allocation. The zeroed slots let the corrupt path free a partly
  // filled array.
  auto **recs = static_cast<xm_targets_table_rec **>(calloc(count ? count : 1, sizeof(xm_targets_table_rec *)));
  if (!recs) return false;
  size_t at = XM_TARGETS_TABLE_HEADER_SIZE;
  for (int i = 0; i < count; i++) {
    // Each count, then its atoms, must lie within the bytes read.
    if (length - at < 2) goto corrupt;
    {
      uint16_t n = get16(bytes + at, swap);
      at += 2;
      // Dividing the bytes left avoids any overflow in multiplying n. With 10 bytes left, 10 / 4
      // is 2, so a list claiming 3 atoms is rejected.
      if ((length - at) / 4 < n) goto corrupt;
      recs[i] = xm_new_targets_rec(n, nullptr);
      if (!recs[i]) goto corrupt;
      for (uint16_t j = 0; j < n; j++, at += 4) recs[i]->targets[j] = get32(bytes + at, swap);
    }
  }
  // The stated size counts the header and every list. Lists of 2 and 1 atoms take 2 + 8 and 2 + 4
  // bytes, so the total must be the header size plus 16. Bytes in the property beyond that total
  // are ignored.
  if (at != header->total_data_size) goto corrupt;
  *recs_out = recs;
  return true;
corrupt:
  xm_free_targets_table(recs, count);
  return false;
}

// The numbers are written in host order whatever byte_order says, so a caller must set byte_order
// to XM_BYTE_ORDER_CUR_FIRST for readers to decode them.
size_t xm_put_targets_table_header(const xm_targets_table_header *header, uint8_t *out) {
  out[0] = header->byte_order;
  out[1] = header->protocol;
  put16(out + 2, header->target_list_count);
  put32(out + 4, header->total_data_size);
  return XM_TARGETS_TABLE_HEADER_SIZE;
}

// OUT needs room for the returned size, 2 + 4 * n_targets: a list of 3 atoms takes 14 bytes.
size_t xm_put_targets_rec(const xm_targets_table_rec *rec, uint8_t *out) {
  put16(out, rec->n_targets);
  for (uint16_t i = 0; i < rec->n_targets; i++) put32(out + 2 + 4 * size_t(i), rec->targets[i]);
  return 2 + 4 * size_t(rec->n_targets);
}

// The targets themselves are not sent here: table_index says which list of the shared targets
// table the drag offers.
void xm_put_drag_initiator_info(const xm_drag_initiator_info *rec, uint8_t out[8]) {
  out[0] = rec->byteorder;
  out[1] = rec->protocol;
  put16(out + 2, rec->table_index);
  put32(out + 4, rec->selection);
}

// Byte 3 is skipped. REC is filled in before the protocol is tested, so a false return can leave
// it holding values that must not be used.
bool xm_parse_drag_receiver_info(const uint8_t *bytes, size_t length, xm_drag_receiver_info *rec) {
  if (length < 16) return false;
  bool swap = swapped_order(bytes[0]);
  rec->byteorder = bytes[0];
  rec->protocol = bytes[1];
  rec->protocol_style = bytes[2];
  rec->unspecified0 = get32(bytes + 4, swap);
  rec->unspecified1 = get32(bytes + 8, swap);
  rec->unspecified2 = get32(bytes + 12, swap);
  return rec->protocol == 0;
}

// Byte 1 carries the receiver's byte order, which decides how the flags in bytes 2 and 3 are read.
// FLAGS is left untouched when the message is not a reply to a drop.
bool xm_parse_drop_reply(const uint8_t data[20], uint16_t *flags) {
  if (data[0] != (XM_DRAG_FROM_RECEIVER | XM_DRAG_REASON_DROP_START)) return false;
  *flags = get16(data + 2, swapped_order(data[1]));
  return true;
}

// ---------------------------------------------------------------------------
// The selection atom.

namespace {

// Own ATOM with F's window at the display's last user time; true when F's
// window is then its owner.
bool xm_own_atom(x_display_info *dpyinfo, frame *f, Atom atom) {
  Display *dpy = dpyinfo->display;
  // The server silently ignores a claim whose time is older than the selection's last change or
  // later than its own clock. Asking for the owner afterwards is the way to learn whether the
  // claim took.
  XSetSelectionOwner(dpy, atom, FRAME_X_WINDOW(f), dpyinfo->last_user_time);
  return XGetSelectionOwner(dpy, atom) == FRAME_X_WINDOW(f);
}

// Claim a _RERID_ATOM_%lu no other process of ours holds, reusing the
// display's earlier ones; 0 when none could be owned.  Input is blocked.
Atom xm_claim_drag_atom(x_display_info *dpyinfo, frame *f) {
  Display *dpy = dpyinfo->display;
  Atom atom = 0;
  // The grab keeps other clients from taking an atom or extending the list between reading the
  // property and changing it. Without it two processes could pick the same number.
  XGrabServer(dpy);
  Atom type;
  int format;
  unsigned long nitems = 0, bytes_after;
  unsigned char *data = nullptr;
  int rc = XGetWindowProperty(dpy, dpyinfo->root_window, dpyinfo->atom_rerid_drag_atom, 0, LONG_MAX / 4, False,
                              XA_ATOM, &type, &format, &nitems, &bytes_after, &data);
  bool atom_list = rc == Success && type == XA_ATOM && format == 32;
  if (!atom_list) nitems = 0;
  if (atom_list && nitems) {
    // Xlib hands back format 32 items as longs, whatever their size on the wire, so the data can
    // be read as an array of Atom.
    auto *atoms = reinterpret_cast<Atom *>(data);
    x_catch_errors(dpy);
    for (unsigned long i = 0; i < nitems; i++) {
      Window owner = XGetSelectionOwner(dpy, atoms[i]);
      if (x_had_errors_p(dpy)) {
        x_clear_errors(dpy);
        continue;
      }
      // An atom is a candidate when nobody owns it or when one of our own frames does.
      if (owner != None && !x_any_window_to_frame(dpyinfo, owner)) continue;
      // Names follow the position in the property: the item at index 1 is _RERID_ATOM_2. This
      // holds because each new atom is appended under the number nitems + 1.
      snprintf(dpyinfo->motif_drag_atom_name, sizeof dpyinfo->motif_drag_atom_name, "_RERID_ATOM_%lu", i + 1);
      if (xm_own_atom(dpyinfo, f, atoms[i]) && !x_had_errors_p(dpy)) atom = atoms[i];
      x_clear_errors(dpy);
      // Just the first candidate is tried. If it cannot be owned, atom stays 0 and the loop below
      // makes a new one.
      break;
    }
    x_uncatch_errors();
  }
  if (data) XFree(data);
  // With three atoms listed and none usable, this interns _RERID_ATOM_4. If another client already
  // owns that atom it is still appended, which keeps names and positions in step, and the next
  // round tries number 5.
  while (!atom) {
    snprintf(dpyinfo->motif_drag_atom_name, sizeof dpyinfo->motif_drag_atom_name, "_RERID_ATOM_%lu",
             nitems + 1);
    Atom fresh = XInternAtom(dpy, dpyinfo->motif_drag_atom_name, False);
    bool owned = xm_own_atom(dpyinfo, f, fresh);
    // A long, not a 32-bit integer, because Xlib reads format 32 property data from an array of
    // longs.
    long item = long(fresh);
    XChangeProperty(dpy, dpyinfo->root_window, dpyinfo->atom_rerid_drag_atom, XA_ATOM, 32,
                    atom_list ? PropModeAppend : PropModeReplace, reinterpret_cast<unsigned char *>(&item), 1);
    atom_list = true;
    nitems++;
    if (owned) {
      atom = fresh;
    } else if (XGetSelectionOwner(dpy, fresh) == None) {
      // Nobody holds it, so the time was refused; every further atom
      // would be refused too.
      break;
    }
  }
  if (atom) {
    // The claim time is kept so that x_dnd_note_xm_selection_clear can tell a clear aimed at this
    // claim from an older one. The caller stores the atom itself.
    dpyinfo->motif_drag_atom_time = dpyinfo->last_user_time;
    dpyinfo->motif_drag_atom_owner = f;
  }
  XUngrabServer(dpy);
  // Without the flush the ungrab could sit in the output buffer while every other client stays
  // frozen.
  XFlush(dpy);
  return atom;
}

}  // namespace

// ---------------------------------------------------------------------------
// The drag window.

namespace {

jmp_buf xm_drag_window_jmp;
bool xm_drag_window_error;

// Records the error and returns, where Xlib's default handler would end the process. Errors arrive
// asynchronously, so the flag means something only after an XSync.
int xm_drag_window_error_handler(Display *, XErrorEvent *) {
  xm_drag_window_error = true;
  return 0;
}

// Xlib exits the process if an I/O error handler returns, so this one must jump out, and may run
// only while xm_make_drag_window's _setjmp frame is active.
[[noreturn]] int xm_drag_window_io_error_handler(Display *) { _longjmp(xm_drag_window_jmp, 1); }

// The window _MOTIF_DRAG_WINDOW names, when it names one (not checked to
// exist); 0 otherwise or on an error.  Under the caller's trap when TRAPPED.
Window xm_read_drag_window_property(x_display_info *dpyinfo) {
  Atom type;
  int format;
  unsigned long nitems, bytes_after;
  unsigned char *data = nullptr;
  Window w = 0;
  // Asks for a single 32-bit unit, enough for one window. A missing property is not an error: the
  // call succeeds with a type of None, and the type test below yields 0.
  int rc = XGetWindowProperty(dpyinfo->display, dpyinfo->root_window, dpyinfo->atom_motif_drag_window, 0, 1, False,
                              XA_WINDOW, &type, &format, &nitems, &bytes_after, &data);
  if (rc == Success && type == XA_WINDOW && format == 32 && nitems == 1 && data)
    w = Window(reinterpret_cast<unsigned long *>(data)[0]);
  if (rc == Success && data) XFree(data);
  return w;
}

// A new window that outlives its connection, made on a second connection
// to DPYINFO's display; 0 when that failed.
Window xm_make_drag_window(x_display_info *dpyinfo) {
  // Both locals are volatile because they change between _setjmp and _longjmp; otherwise their
  // values after the jump would be indeterminate.
  volatile Window made = 0;
  Display *volatile temp = nullptr;
  block_input();
  XErrorHandler old_handler = XSetErrorHandler(xm_drag_window_error_handler);
  XIOErrorHandler old_io_handler = XSetIOErrorHandler(xm_drag_window_io_error_handler);
  if (_setjmp(xm_drag_window_jmp) == 0) {
    temp = XOpenDisplay(XDisplayString(dpyinfo->display));
    if (temp) {
      xm_drag_window_error = false;
      // RetainPermanent makes the window survive XCloseDisplay. Setting it on a connection of its
      // own keeps the main connection's resources from being retained too, and lets XKillClient
      // later destroy this window without touching the main connection.
      XSetCloseDownMode(temp, RetainPermanent);
      XSetWindowAttributes attrs;
      attrs.override_redirect = True;
      made = XCreateWindow(temp, DefaultRootWindow(temp), -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                           CWOverrideRedirect, &attrs);
      // Waits for the server to process the creation, so that an error reaches the handler before
      // the flag is tested.
      XSync(temp, False);
      if (xm_drag_window_error) {
        // Back to the ordinary close mode, so that closing the connection leaves nothing behind on
        // the server.
        XSetCloseDownMode(temp, DestroyAll);
        made = 0;
      }
      XCloseDisplay(temp);
    }
  } else {
    // The connection broke; what it holds is not worth freeing now.
    made = 0;
  }
  XSetErrorHandler(old_handler);
  XSetIOErrorHandler(old_io_handler);
  unblock_input();
  return made;
}

}  // namespace

// Reuses the published window when it still exists, and otherwise makes and publishes one. Returns
// 0 when neither works. It blocks input itself and must not be called with the server grabbed,
// since it may open a second connection.
Window xm_get_drag_window_1(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  block_input();
  x_catch_errors(dpy);
  Window known = xm_read_drag_window_property(dpyinfo);
  bool failed = x_had_errors_p(dpy);
  x_uncatch_errors_after_check();
  unblock_input();
  if (!failed && known && x_special_window_exists_p(dpyinfo, known)) return known;

  // Made before the grab below: a grabbed server does not process other connections, so
  // XOpenDisplay would wait for a reply that cannot come.
  Window made = xm_make_drag_window(dpyinfo);
  if (made && !x_special_window_exists_p(dpyinfo, made)) made = 0;
  if (!made) return 0;

  // Another client may have published one meanwhile: keep that one.
  block_input();
  XGrabServer(dpy);
  x_catch_errors(dpy);
  Window result = made;
  Window now = xm_read_drag_window_property(dpyinfo);
  if (now && now != made && x_special_window_exists_p(dpyinfo, now)) {
    // The window's own connection is already closed, so killing by its id frees the resources that
    // connection retained. The window another client published stays.
    XKillClient(dpy, made);
    result = now;
  } else {
    long item = long(made);
    XChangeProperty(dpy, dpyinfo->root_window, dpyinfo->atom_motif_drag_window, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&item), 1);
  }
  // Covers the property change as well as the calls before it: a window that could not be
  // published is no use as a shared one.
  if (x_had_errors_p(dpy)) result = 0;
  x_uncatch_errors_after_check();
  XUngrabServer(dpy);
  XFlush(dpy);
  unblock_input();
  return result;
}

// ---------------------------------------------------------------------------
// The targets table and the initiator info.

void xm_write_targets_table(Display *dpy, Window wdesc, Atom targets_table_atom,
                            const xm_targets_table_header *header, xm_targets_table_rec **recs) {
  uint8_t head[XM_TARGETS_TABLE_HEADER_SIZE];
  xm_put_targets_table_header(header, head);
  // The header replaces the old table and the lists are then appended in several requests. The
  // caller must hold the server grab, or another client could read a table that is only partly
  // written.
  XChangeProperty(dpy, wdesc, targets_table_atom, targets_table_atom, 8, PropModeReplace, head, sizeof head);
  // The lists' atoms are already in host order, one after another.
  for (int i = 0; i < header->target_list_count; i++) {
    uint8_t count[2];
    put16(count, recs[i]->n_targets);
    XChangeProperty(dpy, wdesc, targets_table_atom, targets_table_atom, 8, PropModeAppend, count, 2);
    XChangeProperty(dpy, wdesc, targets_table_atom, targets_table_atom, 8, PropModeAppend,
                    reinterpret_cast<unsigned char *>(recs[i]->targets), 4 * int(recs[i]->n_targets));
  }
}

// The property is PROP_NAME on the source window. For a drag that name is the drag's selection
// atom, which the enter message carries, so the receiver knows where to look.
void xm_write_drag_initiator_info(Display *dpy, Window wdesc, Atom prop_name, Atom type_name,
                                  const xm_drag_initiator_info *info) {
  uint8_t bytes[8];
  xm_put_drag_initiator_info(info, bytes);
  XChangeProperty(dpy, wdesc, prop_name, type_name, 8, PropModeReplace, bytes, sizeof bytes);
}

// Lists match only when their length and order agree, so both sides must be sorted alike: {5, 9}
// does not match {9, 5}. Returns -1 when no list matches.
int xm_find_targets_table_idx(const xm_targets_table_header *header, xm_targets_table_rec **recs,
                              const Atom *sorted_targets, int ntargets) {
  for (int i = 0; i < header->target_list_count; i++) {
    if (recs[i]->n_targets != ntargets) continue;
    int j = 0;
    while (j < ntargets && recs[i]->targets[j] == uint32_t(sorted_targets[j])) j++;
    if (j == ntargets) return i;
  }
  return -1;
}

namespace {

int compare_atoms(const void *a, const void *b) {
  // Subtracts modulo 2^32 and reads the result as signed: 5 against 9 gives -4, so -1. The order
  // is consistent because X atoms leave their top three bits clear, which keeps each difference
  // within 31 bits.
  int32_t d = int32_t(uint32_t(*static_cast<const Atom *>(a)) - uint32_t(*static_cast<const Atom *>(b)));
  return d < 0 ? -1 : d > 0;
}

// The targets table read from WINDOW, false when it is unusable or an error
// was caught (*FAILED: the window is gone).  Server grabbed, input blocked.
bool xm_read_targets_table(x_display_info *dpyinfo, Window window, xm_targets_table_header *header,
                           xm_targets_table_rec ***recs, bool *failed) {
  Display *dpy = dpyinfo->display;
  Atom type;
  int format;
  unsigned long nitems = 0, bytes_after = 0;
  unsigned char *data = nullptr;
  x_catch_errors(dpy);
  // Asks for far more than a table can hold, so the whole property comes in one reply; the
  // bytes_after test below rejects a partial one.
  int rc = XGetWindowProperty(dpy, window, dpyinfo->atom_motif_drag_targets, 0, LONG_MAX / 4, False,
                              dpyinfo->atom_motif_drag_targets, &type, &format, &nitems, &bytes_after, &data);
  *failed = x_had_errors_p(dpy);
  x_uncatch_errors_after_check();
  // With format 8, nitems is a byte count and can serve as the parser's length. Keeping *failed
  // apart from the result matters: a lost window is looked up again, while a missing or corrupt
  // table on a live window is simply rewritten.
  bool usable = !*failed && rc == Success && bytes_after == 0 && type == dpyinfo->atom_motif_drag_targets &&
                format == 8 && data && xm_parse_targets_table(data, nitems, header, recs);
  if (rc == Success && data) XFree(data);
  return usable;
}

// Publish the SORTED list of N targets in the display's targets table: its
// index there, or -1.
int xm_setup_targets_table(x_display_info *dpyinfo, const Atom *sorted, int n) {
  Display *dpy = dpyinfo->display;
  // Repeats only when the cached window turns out to be gone; every other outcome returns.
  for (;;) {
    Window window = dpyinfo->motif_drag_window;
    // Has to happen before the grab below, because making a window opens a second connection that
    // a grabbed server would not serve.
    if (!window) window = dpyinfo->motif_drag_window = xm_get_drag_window_1(dpyinfo);
    if (!window) return -1;
    block_input();
    XGrabServer(dpy);
    xm_targets_table_header header;
    xm_targets_table_rec **recs = nullptr;
    bool failed;
    bool usable = xm_read_targets_table(dpyinfo, window, &header, &recs, &failed);
    if (failed) {
      // The window went away: find or make another.
      dpyinfo->motif_drag_window = 0;
      XUngrabServer(dpy);
      XFlush(dpy);
      unblock_input();
      continue;
    }
    int idx = usable ? xm_find_targets_table_idx(&header, recs, sorted, n) : -1;
    if (idx < 0) {
      uint64_t grown = uint64_t(header.total_data_size) + 4 * uint64_t(n) + 2;
      // The table starts afresh, with our list as index 0, when it cannot be read or cannot grow.
      // The list count is a 16-bit field, so one more than 65535 would wrap to 0, and the total
      // size must fit in 32 bits.
      if (!usable || header.target_list_count == 65535 || grown > UINT32_MAX) {
        xm_free_targets_table(recs, usable ? header.target_list_count : 0);
        recs = nullptr;
        header.target_list_count = 0;
        header.total_data_size = XM_TARGETS_TABLE_HEADER_SIZE;
        // The header plus one list: for 3 targets that is the header size + 12 + 2.
        grown = XM_TARGETS_TABLE_HEADER_SIZE + 4 * uint64_t(n) + 2;
      }
      idx = header.target_list_count;
      // Input is blocked and the server grabbed: no signal may leave here.
      auto *grown_recs = static_cast<xm_targets_table_rec **>(realloc(recs, (idx + 1) * sizeof *recs));
      xm_targets_table_rec *ours = grown_recs ? xm_new_targets_rec(uint16_t(n), nullptr) : nullptr;
      // After a successful realloc the old pointer is gone, even if allocating the record then
      // failed. After a failed one, recs still owns the old array and is freed below.
      if (grown_recs) recs = grown_recs;
      if (!ours) {
        idx = -1;
      } else {
        recs[idx] = ours;
        for (int i = 0; i < n; i++) ours->targets[i] = uint32_t(sorted[i]);
        header.byte_order = XM_BYTE_ORDER_CUR_FIRST;
        header.protocol = 0;
        // Raised only once recs[idx] is set. The slot realloc adds is not zeroed, so the final
        // free must not count it any earlier.
        header.target_list_count = uint16_t(idx + 1);
        header.total_data_size = uint32_t(grown);
        x_catch_errors(dpy);
        xm_write_targets_table(dpy, window, dpyinfo->atom_motif_drag_targets, &header, recs);
        // An index that was not stored would point receivers at the wrong list or at none.
        if (x_had_errors_p(dpy)) idx = -1;
        x_uncatch_errors_after_check();
      }
    }
    xm_free_targets_table(recs, header.target_list_count);
    XUngrabServer(dpy);
    XFlush(dpy);
    unblock_input();
    return idx;
  }
}

}  // namespace

// Claims the drag atom, publishes the targets and then writes the initiator info. An early return
// leaves x_dnd_motif_setup_p as it was, so when it is false the next message that needs setup
// tries again.
void xm_setup_drag_info(x_display_info *dpyinfo, frame *source_frame) {
  if (!dpyinfo->motif_drag_atom) {
    block_input();
    Atom atom = xm_claim_drag_atom(dpyinfo, source_frame);
    unblock_input();
    if (!atom) return;
    dpyinfo->motif_drag_atom = atom;
  }
  // Requests for the atom are answered from the XdndSelection record.
  if (CONSP(x_dnd_selection_alias_cell)) {
    XSETCAR(x_dnd_selection_alias_cell, intern(dpyinfo->motif_drag_atom_name));
    XSETCDR(x_dnd_selection_alias_cell, QXdndSelection);
  }
  // The sorted copy below has room for 64 atoms; a drag with more targets gets no Motif setup.
  if (x_dnd_n_targets > 64) return;
  Atom sorted[64];
  int n = x_dnd_n_targets;
  if (n) memcpy(sorted, x_dnd_targets, n * sizeof *sorted);
  // Sorting makes the same set of targets give the same list whatever order Lisp named them in, so
  // an existing table entry can be reused.
  qsort(sorted, n, sizeof *sorted, compare_atoms);
  int idx = xm_setup_targets_table(dpyinfo, sorted, n);
  if (idx < 0) return;
  xm_drag_initiator_info info{XM_BYTE_ORDER_CUR_FIRST, 0, uint16_t(idx), uint32_t(dpyinfo->motif_drag_atom)};
  block_input();
  xm_write_drag_initiator_info(dpyinfo->display, FRAME_X_WINDOW(source_frame), dpyinfo->motif_drag_atom,
                               dpyinfo->atom_motif_drag_initiator_info, &info);
  unblock_input();
  // Set last, once the table entry and initiator info have been sent, since senders take it to
  // mean that a receiver can look the drag up.
  x_dnd_motif_setup_p = true;
  x_dnd_motif_atom = dpyinfo->motif_drag_atom;
}

// ---------------------------------------------------------------------------
// Receiver info.

int xm_read_drag_receiver_info(x_display_info *dpyinfo, Window wdesc, xm_drag_receiver_info *rec) {
  // Returns 0 on success and 1 on failure, the reverse of the parsers. REC is usable only after a
  // 0.
  Display *dpy = dpyinfo->display;
  Atom type;
  int format;
  unsigned long nitems = 0, bytes_after;
  unsigned char *data = nullptr;
  block_input();
  x_catch_errors(dpy);
  // Four 32-bit units are 16 bytes, exactly the least that xm_parse_drag_receiver_info accepts.
  int rc = XGetWindowProperty(dpy, wdesc, dpyinfo->atom_motif_drag_receiver_info, 0, 4, False,
                              dpyinfo->atom_motif_drag_receiver_info, &type, &format, &nitems, &bytes_after, &data);
  bool failed = x_had_errors_p(dpy);
  x_uncatch_errors_after_check();
  bool read = !failed && rc == Success && type == dpyinfo->atom_motif_drag_receiver_info && format == 8 && data &&
              xm_parse_drag_receiver_info(data, nitems, rec);
  if (rc == Success && data) XFree(data);
  unblock_input();
  return read ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Messages.

namespace {

// The 20 bytes of a message: reason, host order, then the fields.
struct xm_message_bytes {
  // Twenty bytes is the whole data area of a client message, so the array is copied into the event
  // as it is.
  uint8_t b[20];
};

// Lays out the part the messages share: reason, order mark, flags at 2 and time at 4. Bytes from 8
// on start as zero and are filled in by each sender.
xm_message_bytes xm_message(uint8_t reason, uint16_t flags, uint32_t timestamp) {
  xm_message_bytes m{};
  m.b[0] = reason;
  m.b[1] = XM_BYTE_ORDER_CUR_FIRST;
  put16(m.b + 2, flags);
  put32(m.b + 4, timestamp);
  return m;
}

void xm_send_message(x_display_info *dpyinfo, Window target, const xm_message_bytes &m) {
  XEvent msg{};
  msg.xclient.type = ClientMessage;
  msg.xclient.display = dpyinfo->display;
  msg.xclient.window = target;
  msg.xclient.message_type = dpyinfo->atom_motif_drag_and_drop_message;
  // With format 8 the server does not swap the contents between hosts, which is why byte 1 must
  // tell the receiver the order.
  msg.xclient.format = 8;
  memcpy(msg.xclient.data.b, m.b, sizeof m.b);
  // The target belongs to another client and may vanish at any moment; the error from sending to
  // it must not be treated as ours.
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSendEvent(dpyinfo->display, target, False, NoEventMask, &msg);
  x_stop_ignoring_errors(dpyinfo);
}

}  // namespace

void xm_send_top_level_enter_message(x_display_info *dpyinfo, Window source, Window target,
                                     const xm_top_level_enter_message *dmsg) {
  xm_message_bytes m = xm_message(dmsg->reason, 0, dmsg->timestamp);
  // Replaces only the mark; the fields are still written in host order. The mark in DMSG therefore
  // has to be XM_BYTE_ORDER_CUR_FIRST, as it is in the messages built below.
  m.b[1] = dmsg->byteorder;
  put32(m.b + 8, uint32_t(source));
  put32(m.b + 12, dmsg->index_atom);
  xm_send_message(dpyinfo, target, m);
}

void xm_send_top_level_leave_message(x_display_info *dpyinfo, Window source, Window target,
                                     const xm_top_level_leave_message *dmsg) {
  xm_message_bytes m = xm_message(dmsg->reason, 0, dmsg->timestamp);
  m.b[1] = dmsg->byteorder;
  put32(m.b + 8, uint32_t(source));
  xm_send_message(dpyinfo, target, m);
}

// The source window goes unnamed because the motion message has no field for it; the receiver
// learned it from the enter message.
void xm_send_drag_motion_message(x_display_info *dpyinfo, Window, Window target,
                                 const xm_drag_motion_message *dmsg) {
  xm_message_bytes m = xm_message(dmsg->reason, dmsg->side_effects, dmsg->timestamp);
  m.b[1] = dmsg->byteorder;
  put16(m.b + 8, dmsg->x);
  put16(m.b + 10, dmsg->y);
  xm_send_message(dpyinfo, target, m);
}

// The longest message: the source window at offset 16 ends exactly at byte 20.
void xm_send_drop_message(x_display_info *dpyinfo, Window source, Window target, const xm_drop_start_message *dmsg) {
  xm_message_bytes m = xm_message(dmsg->reason, dmsg->side_effects, dmsg->timestamp);
  m.b[1] = dmsg->byteorder;
  put16(m.b + 8, dmsg->x);
  put16(m.b + 10, dmsg->y);
  put32(m.b + 12, dmsg->index_atom);
  put32(m.b + 16, uint32_t(source));
  xm_send_message(dpyinfo, target, m);
}

// An action with no Motif counterpart gives 0. Ask has no operation of its own here, so the first
// operation the drag allows stands in for it.
uint8_t xm_side_effect_from_action(x_display_info *dpyinfo, Atom action) {
  if (action == dpyinfo->atom_xdndactioncopy) return XM_DROP_ACTION_COPY;
  if (action == dpyinfo->atom_xdndactionmove) return XM_DROP_ACTION_MOVE;
  if (action == dpyinfo->atom_xdndactionlink) return XM_DROP_ACTION_LINK;
  if (action == dpyinfo->atom_xdndactionask) return x_dnd_first_motif_operation;
  return 0;
}

// Sends the leave that goes before a drop. A target whose receiver info cannot be read gets none,
// nor does one whose protocol_style is 1 or 3.
void x_dnd_send_xm_leave_for_drop(x_display_info *dpyinfo, frame *f, Window wdesc, Time timestamp) {
  if (!x_dnd_motif_setup_p) return;
  xm_drag_receiver_info drag_receiver_info;
  if (xm_read_drag_receiver_info(dpyinfo, wdesc, &drag_receiver_info)) return;
  uint8_t style = drag_receiver_info.protocol_style;
  if (style == 1 || style == 3) return;
  xm_top_level_leave_message lmsg{XM_DRAG_REASON_TOP_LEVEL_LEAVE, XM_BYTE_ORDER_CUR_FIRST, 0, uint32_t(timestamp),
                                  uint32_t(FRAME_X_WINDOW(f))};
  xm_send_top_level_leave_message(dpyinfo, FRAME_X_WINDOW(f), wdesc, &lmsg);
}

// ---------------------------------------------------------------------------
// The session's side.

namespace {

// Puts setup off until a message first needs it, so a drag that meets no Motif window never
// touches the shared table.
bool xm_ensure_setup(x_display_info *dpyinfo, frame *f) {
  if (!x_dnd_motif_setup_p) xm_setup_drag_info(dpyinfo, f);
  return x_dnd_motif_setup_p;
}

uint16_t xm_flags(x_display_info *dpyinfo, unsigned site_status, unsigned completion) {
  return xm_drag_side_effect(xm_side_effect_from_action(dpyinfo, x_dnd_wanted_action), site_status,
                             x_dnd_motif_operations, completion);
}

void xm_send_motion(x_display_info *dpyinfo, frame *f, Window target, uint16_t flags, int x, int y,
                    Time timestamp) {
  // Coordinates are cut to 16 bits: -5 travels as 65531, which a receiver reading a signed 16-bit
  // value sees as -5 again.
  xm_drag_motion_message dmsg{XM_DRAG_REASON_DRAG_MOTION, XM_BYTE_ORDER_CUR_FIRST, flags, uint32_t(timestamp),
                              uint16_t(x), uint16_t(y)};
  xm_send_drag_motion_message(dpyinfo, FRAME_X_WINDOW(f), target, &dmsg);
}

void xm_send_leave(x_display_info *dpyinfo, frame *f, Window target, Time timestamp) {
  xm_top_level_leave_message lmsg{XM_DRAG_REASON_TOP_LEVEL_LEAVE, XM_BYTE_ORDER_CUR_FIRST, 0, uint32_t(timestamp),
                                  uint32_t(FRAME_X_WINDOW(f))};
  xm_send_top_level_leave_message(dpyinfo, FRAME_X_WINDOW(f), target, &lmsg);
}

void xm_send_drop(x_display_info *dpyinfo, frame *f, Window target, uint16_t flags, int x, int y,
                  Time timestamp) {
  // Carries the drag atom as well as the source window, so the receiver knows which selection to
  // convert for the data.
  xm_drop_start_message dmsg{XM_DRAG_REASON_DROP_START, XM_BYTE_ORDER_CUR_FIRST, flags, uint32_t(timestamp),
                             uint16_t(x), uint16_t(y), uint32_t(dpyinfo->motif_drag_atom),
                             uint32_t(FRAME_X_WINDOW(f))};
  xm_send_drop_message(dpyinfo, FRAME_X_WINDOW(f), target, &dmsg);
}

}  // namespace

void x_dnd_send_xm_enter(x_display_info *dpyinfo, frame *f, Window target, Time timestamp) {
  if (x_dnd_disable_motif_drag || !xm_ensure_setup(dpyinfo, f)) return;
  xm_top_level_enter_message emsg{XM_DRAG_REASON_TOP_LEVEL_ENTER, XM_BYTE_ORDER_CUR_FIRST, 0, uint32_t(timestamp),
                                  uint32_t(FRAME_X_WINDOW(f)), uint32_t(dpyinfo->motif_drag_atom)};
  xm_send_top_level_enter_message(dpyinfo, FRAME_X_WINDOW(f), target, &emsg);
}

void x_dnd_send_xm_motion(x_display_info *dpyinfo, frame *f, Window target, int root_x, int root_y,
                          Time timestamp) {
  if (x_dnd_disable_motif_drag || !xm_ensure_setup(dpyinfo, f)) return;
  uint16_t flags = xm_flags(dpyinfo, XM_DROP_SITE_VALID, x_dnd_xm_use_help ? XM_DRAG_HELP : XM_DRAG_NO_HELP);
  xm_send_motion(dpyinfo, f, target, flags, root_x, root_y, timestamp);
}

void x_dnd_send_xm_leave(x_display_info *dpyinfo, frame *f, Window target, Time timestamp) {
  if (x_dnd_disable_motif_drag || !xm_ensure_setup(dpyinfo, f)) return;
  // Some receivers keep showing the drop site until a motion leaves it.
  if (x_dnd_fix_motif_leave)
    xm_send_motion(dpyinfo, f, target, xm_flags(dpyinfo, XM_DROP_SITE_INVALID, XM_DRAG_CANCEL), 0x7fff, 0x7fff,
                   timestamp);
  // Sent after the optional motion, which must reach the receiver while it still considers the
  // drag to be over it.
  xm_send_leave(dpyinfo, f, target, timestamp);
}

bool x_dnd_send_xm_drop(x_display_info *dpyinfo, frame *f, Window target, int root_x, int root_y,
                        Time timestamp) {
  // On false nothing has been sent and no wait has begun, so the caller need not expect a reply.
  if (!xm_ensure_setup(dpyinfo, f)) return false;
  x_dnd_send_xm_leave_for_drop(dpyinfo, f, target, timestamp);
  uint16_t flags = xm_flags(dpyinfo, XM_DROP_SITE_VALID, x_dnd_xm_use_help ? XM_DRAG_HELP : XM_DRAG_NO_HELP);
  xm_send_drop(dpyinfo, f, target, flags, root_x, root_y, timestamp);
  x_dnd_waiting_for_finish = true;
  x_dnd_finish_display = dpyinfo->display;
  // The wait has phases: 1 until the receiver replies to the drop, 2 until it reports the
  // transfer's outcome, and 0 when there is none. The display is kept alongside so that events
  // from another display cannot advance it.
  x_dnd_waiting_for_motif_finish = 1;
  x_dnd_waiting_for_motif_finish_display = dpyinfo;
  return true;
}

// Does no setup, unlike the other senders: without it no enter could have gone out. The cancelling
// drop starts no wait, so a reply to it does not change the drag's result.
void x_dnd_send_xm_cancel(x_display_info *dpyinfo, frame *f, Window target, Time timestamp) {
  if (!x_dnd_motif_setup_p) return;
  xm_send_leave(dpyinfo, f, target, timestamp);
  xm_send_drop(dpyinfo, f, target, xm_flags(dpyinfo, XM_DROP_SITE_VALID, XM_DRAG_CANCEL), 0, 0, timestamp);
}

namespace {

// Clears the phase, its display and the general wait together, since leaving one set would keep
// the drag waiting or let a late event act on it.
void xm_end_wait() {
  x_dnd_waiting_for_motif_finish = 0;
  x_dnd_waiting_for_motif_finish_display = nullptr;
  x_dnd_waiting_for_finish = false;
}

}  // namespace

// True means the event was a drop reply and is used up, even when no drag was waiting for it.
// False leaves other messages to the caller.
bool x_dnd_handle_xm_message(x_display_info *dpyinfo, const XClientMessageEvent *event) {
  if (event->message_type != dpyinfo->atom_motif_drag_and_drop_message || event->format != 8) return false;
  uint16_t flags;
  if (!xm_parse_drop_reply(reinterpret_cast<const uint8_t *>(event->data.b), &flags)) return false;
  if (x_dnd_waiting_for_motif_finish != 1 || x_dnd_waiting_for_motif_finish_display != dpyinfo) return true;
  unsigned operation = xm_drag_operation(flags);
  unsigned completion = xm_drag_completion(flags);
  // The receiver refused or cancelled, so no transfer will follow and the wait ends here with no
  // action.
  if (operation == 3 || operation == 4 || xm_drag_site_status(flags) != XM_DROP_SITE_VALID || completion == 1 ||
      completion == 2) {
    x_dnd_action = None;
    x_dnd_action_symbol = Qnil;
    xm_end_wait();
    return true;
  }
  Atom action = operation == XM_DROP_ACTION_MOVE   ? dpyinfo->atom_xdndactionmove
                : operation == XM_DROP_ACTION_COPY ? dpyinfo->atom_xdndactioncopy
                                                   : dpyinfo->atom_xdndactionlink;
  x_dnd_action_symbol = x_atom_to_symbol(dpyinfo, action);
  // Accepting is not finishing: the drag goes on waiting until x_dnd_note_xm_transfer_request sees
  // the receiver report success or failure.
  x_dnd_waiting_for_motif_finish = 2;
  return true;
}

// Only watches the request; nothing here answers it. A report is counted in phase 2 alone, so one
// that comes before the reply to the drop is ignored.
void x_dnd_note_xm_transfer_request(x_display_info *dpyinfo, const XSelectionRequestEvent *event) {
  if (x_dnd_waiting_for_motif_finish != 2 || x_dnd_waiting_for_motif_finish_display != dpyinfo) return;
  if (!x_dnd_motif_atom || event->selection != x_dnd_motif_atom) return;
  if (event->target == dpyinfo->atom_xmtransfer_success) {
    xm_end_wait();
  } else if (event->target == dpyinfo->atom_xmtransfer_failure) {
    // A failed transfer takes back the action that the reply had set, so the drag ends as if
    // nothing had been accepted.
    x_dnd_action = None;
    x_dnd_action_symbol = Qnil;
    xm_end_wait();
  }
}

void x_dnd_note_xm_selection_clear(x_display_info *dpyinfo, const XSelectionClearEvent *event) {
  if (!dpyinfo->motif_drag_atom || event->selection != dpyinfo->motif_drag_atom) return;
  // A clear older than our claim is about an earlier owner.
  if (event->time == CurrentTime || event->time >= dpyinfo->motif_drag_atom_time) dpyinfo->motif_drag_atom = 0;
}
