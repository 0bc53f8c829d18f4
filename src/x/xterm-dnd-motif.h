// The records of the Motif drag protocol as they lie in properties and
// client messages, and the byte-level readers and writers of them.  The
// readers work on plain buffers so that they can be checked without a
// server; the X side is in xterm-dnd-motif.cc.
#pragma once

#include <cstddef>
#include <cstdint>

#include <X11/Xlib.h>

struct xm_drag_receiver_info;  // xterm-dnd.h

// Byte-order marks: most significant byte first, least significant first.
constexpr uint8_t XM_BYTE_ORDER_MSB_FIRST = 'B';
constexpr uint8_t XM_BYTE_ORDER_LSB_FIRST = 'l';
// What this host writes.
constexpr uint8_t XM_BYTE_ORDER_CUR_FIRST =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? XM_BYTE_ORDER_LSB_FIRST : XM_BYTE_ORDER_MSB_FIRST;

// Message reasons (bits 0-6 of byte 0); bit 7 marks the receiver's messages.
enum xm_drag_reason : uint8_t {
  XM_DRAG_REASON_TOP_LEVEL_ENTER = 0,
  XM_DRAG_REASON_TOP_LEVEL_LEAVE = 1,
  XM_DRAG_REASON_DRAG_MOTION = 2,
  XM_DRAG_REASON_DROP_START = 5,
};
constexpr uint8_t XM_DRAG_FROM_RECEIVER = 0x80;

// Operation bits.
constexpr uint8_t XM_DROP_ACTION_MOVE = 1, XM_DROP_ACTION_COPY = 2, XM_DROP_ACTION_LINK = 4;
// Drop-site statuses.
constexpr uint8_t XM_DROP_SITE_INVALID = 1, XM_DROP_SITE_VALID = 3;
// Completions.
constexpr uint8_t XM_DRAG_NO_HELP = 0, XM_DRAG_HELP = 1, XM_DRAG_CANCEL = 2;

// The 16-bit flags of motion, drop start and the receiver's replies.
constexpr uint16_t xm_drag_side_effect(unsigned operation, unsigned site_status, unsigned operations,
                                       unsigned completion) {
  return uint16_t((operation & 0xf) | (site_status & 0xf) << 4 | (operations & 0xf) << 8 | (completion & 0xf) << 12);
}
constexpr unsigned xm_drag_operation(uint16_t flags) { return flags & 0xf; }
constexpr unsigned xm_drag_site_status(uint16_t flags) { return flags >> 4 & 0xf; }
constexpr unsigned xm_drag_operations(uint16_t flags) { return flags >> 8 & 0xf; }
constexpr unsigned xm_drag_completion(uint16_t flags) { return flags >> 12 & 0xf; }

// The targets table: its 8-byte header, then each list as a 16-bit count
// and that many 32-bit atoms.
struct xm_targets_table_header {
  uint8_t byte_order;
  uint8_t protocol;
  uint16_t target_list_count;
  uint32_t total_data_size;  // header included
};
constexpr size_t XM_TARGETS_TABLE_HEADER_SIZE = 8;

// One list; TARGETS points into the same allocation.
struct xm_targets_table_rec {
  uint16_t n_targets;
  uint32_t *targets;
};

struct xm_drag_initiator_info {
  uint8_t byteorder;
  uint8_t protocol;
  uint16_t table_index;
  uint32_t selection;
};

// A new list of N_TARGETS (copied from TARGETS when given), freed with free().
xm_targets_table_rec *xm_new_targets_rec(uint16_t n_targets, const uint32_t *targets);
void xm_free_targets_table(xm_targets_table_rec **recs, int count);

// Read the table in the LENGTH bytes at BYTES into *HEADER and a new array
// of its lists (*RECS, host order; free with xm_free_targets_table).  True
// when the table is usable: a header, every list within the bytes, and the
// total size equal to what the lists hold.  Nothing past LENGTH is read;
// *RECS is null when false.
bool xm_parse_targets_table(const uint8_t *bytes, size_t length, xm_targets_table_header *header,
                            xm_targets_table_rec ***recs);
// The header and one list in host order into OUT (8 and 2 + 4n bytes);
// the bytes written.
size_t xm_put_targets_table_header(const xm_targets_table_header *header, uint8_t *out);
size_t xm_put_targets_rec(const xm_targets_table_rec *rec, uint8_t *out);
// The 8 bytes of REC in host order.
void xm_put_drag_initiator_info(const xm_drag_initiator_info *rec, uint8_t out[8]);

// Read receiver info from the LENGTH bytes at BYTES: true when there are at
// least 16 and the protocol version is 0; the words are put in host order.
bool xm_parse_drag_receiver_info(const uint8_t *bytes, size_t length, xm_drag_receiver_info *rec);

// The flags of a receiver's drop-start reply in the 20 message bytes DATA
// into *FLAGS (host order); false when DATA is no such reply.
bool xm_parse_drop_reply(const uint8_t data[20], uint16_t *flags);

// ---- The X side (xterm-dnd-motif.cc) ------------------------------------

struct x_display_info;

// The messages as this program sends them; BYTEORDER is the host's mark.
struct xm_top_level_enter_message {
  uint8_t reason, byteorder;
  uint16_t zero;
  uint32_t timestamp, source_window, index_atom;
};
struct xm_top_level_leave_message {
  uint8_t reason, byteorder;
  uint16_t zero;
  uint32_t timestamp, source_window;
};
struct xm_drag_motion_message {
  uint8_t reason, byteorder;
  uint16_t side_effects;
  uint32_t timestamp;
  uint16_t x, y;
};
struct xm_drop_start_message {
  uint8_t reason, byteorder;
  uint16_t side_effects;
  uint32_t timestamp;
  uint16_t x, y;
  uint32_t index_atom, source_window;
};

// Replace PROPERTY of WINDOW by the table HEADER and its lists RECS, in
// host order.  Errors are the caller's to catch.
void xm_write_targets_table(Display *dpy, Window wdesc, Atom targets_table_atom,
                            const xm_targets_table_header *header, xm_targets_table_rec **recs);
// Replace PROP_NAME of WDESC by INFO as TYPE_NAME.
void xm_write_drag_initiator_info(Display *dpy, Window wdesc, Atom prop_name, Atom type_name,
                                  const xm_drag_initiator_info *info);
// The index of the list of the NTARGETS SORTED_TARGETS in the table, or -1.
int xm_find_targets_table_idx(const xm_targets_table_header *header, xm_targets_table_rec **recs,
                              const Atom *sorted_targets, int ntargets);
// Send one message from SOURCE to TARGET, its errors ignored.
void xm_send_top_level_enter_message(x_display_info *dpyinfo, Window source, Window target,
                                     const xm_top_level_enter_message *dmsg);
void xm_send_top_level_leave_message(x_display_info *dpyinfo, Window source, Window target,
                                     const xm_top_level_leave_message *dmsg);
void xm_send_drag_motion_message(x_display_info *dpyinfo, Window source, Window target,
                                 const xm_drag_motion_message *dmsg);
void xm_send_drop_message(x_display_info *dpyinfo, Window source, Window target, const xm_drop_start_message *dmsg);
