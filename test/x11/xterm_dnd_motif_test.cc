// The Motif drag protocol from the initiator's side on a private server:
// the claimed selection atom, the display-wide targets table (reuse, append,
// replacement of a corrupt or foreign-ordered table), the initiator info,
// the drag window kept on the root, receiver info, the messages of a drag
// as a receiver (test/x11/motif-peer) decodes them, and the receiver's
// replies and transfer requests that end a drop.  The session's globals are
// set here as the drag session would set them.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm-dnd-motif.h"
#include "xterm-dnd.h"
#include "xterm.h"

namespace {

struct property {
  Atom type = None;
  int format = 0;
  std::vector<uint8_t> bytes;  // format-32 items as 4 host-order bytes each
};

class XMotif : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dpy = dpyinfo->display;
    raw = XOpenDisplay(x_display_name().c_str());
    ASSERT_NE(raw, nullptr);
    root = DefaultRootWindow(raw);
    // Every case starts from a display without drag atoms or drag window.
    property w = get(root, "_MOTIF_DRAG_WINDOW");
    if (w.bytes.size() == 4) {
      // It may be gone already.
      x_catch_errors(raw);
      XKillClient(raw, item32(w, 0));
      x_had_errors_p(raw);
      x_uncatch_errors_after_check();
    }
    XDeleteProperty(raw, root, atom("_MOTIF_DRAG_WINDOW"));
    XDeleteProperty(raw, root, atom("_RERID_DRAG_ATOM"));
    XSync(raw, False);
    f_obj = make_test_x_frame(dpyinfo);
    f = XFRAME(f_obj);
    source = FRAME_X_WINDOW(f);
    saved_fix = x_dnd_fix_motif_leave, saved_disable = x_dnd_disable_motif_drag;
    x_dnd_fix_motif_leave = true, x_dnd_disable_motif_drag = false;
    reset_session();
  }
  void TearDown() override {
    if (raw) {
      x_dnd_fix_motif_leave = saved_fix, x_dnd_disable_motif_drag = saved_disable;
      reset_session();
      x_dnd_n_targets = 0, x_dnd_targets = nullptr;
      if (peer.pid >= 0) stop_x_peer(peer);
      XCloseDisplay(raw);
      free_test_x_frame(f_obj);
    }
    XTerminalTest::TearDown();
  }

  void reset_session() {
    x_dnd_motif_setup_p = false;
    x_dnd_motif_atom = 0;
    x_dnd_wanted_action = dpyinfo->atom_xdndactioncopy;
    x_dnd_motif_operations = XM_DROP_ACTION_COPY;
    x_dnd_first_motif_operation = 0;
    x_dnd_xm_use_help = false;
    x_dnd_waiting_for_motif_finish = 0;
    x_dnd_waiting_for_motif_finish_display = nullptr;
    x_dnd_waiting_for_finish = false;
    x_dnd_action = None;
    x_dnd_action_symbol = Qnil;
    x_dnd_selection_alias_cell = Fcons(QSECONDARY, QSECONDARY);
  }

  Atom atom(const char *name) { return XInternAtom(raw, name, False); }
  std::string atom_name(Atom a) {
    char *n = XGetAtomName(raw, a);
    std::string s = n ? n : "?";
    if (n) XFree(n);
    return s;
  }

  property get(Window w, const char *name) {
    property p;
    unsigned long n, after;
    unsigned char *data = nullptr;
    XSync(dpy, False);
    if (XGetWindowProperty(raw, w, atom(name), 0, 1 << 20, False, AnyPropertyType, &p.type, &p.format, &n, &after,
                           &data) != Success)
      return p;
    if (data && p.format == 32)
      for (unsigned long i = 0; i < n; i++) {
        uint32_t v = uint32_t(reinterpret_cast<unsigned long *>(data)[i]);
        p.bytes.insert(p.bytes.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
      }
    else if (data && p.format == 8)
      p.bytes.assign(data, data + n);
    if (data) XFree(data);
    return p;
  }
  static uint32_t item32(const property &p, size_t i) {
    uint32_t v;
    memcpy(&v, p.bytes.data() + 4 * i, 4);
    return v;
  }
  std::vector<uint32_t> atom_list(Window w, const char *name) {
    property p = get(w, name);
    std::vector<uint32_t> v;
    if (p.type != XA_ATOM) return v;
    for (size_t i = 0; i < p.bytes.size() / 4; i++) v.push_back(item32(p, i));
    return v;
  }
  void put8(Window w, const char *name, const char *type, const std::vector<uint8_t> &bytes) {
    XChangeProperty(raw, w, atom(name), atom(type), 8, PropModeReplace, bytes.data(), int(bytes.size()));
    XSync(raw, False);
  }

  // The drag offers the targets NAMES.
  void offer(const std::vector<const char *> &names) {
    offered.clear();
    for (const char *n : names) offered.push_back(atom(n));
    x_dnd_targets = offered.data();
    x_dnd_n_targets = int(offered.size());
  }
  // Set up the Motif data for this drag again; the table index in the
  // initiator info, or -1 when none was written.
  int setup() {
    x_dnd_motif_setup_p = false;
    XDeleteProperty(dpy, source, dpyinfo->motif_drag_atom ? dpyinfo->motif_drag_atom : XA_PRIMARY);
    xm_setup_drag_info(dpyinfo, f);
    if (!x_dnd_motif_setup_p) return -1;
    property info = get(source, atom_name(dpyinfo->motif_drag_atom).c_str());
    EXPECT_EQ(info.type, atom("_MOTIF_DRAG_INITIATOR_INFO"));
    if (info.bytes.size() != 8) return -2;
    EXPECT_EQ(info.bytes[0], 'l');
    EXPECT_EQ(info.bytes[1], 0);
    uint32_t sel;
    memcpy(&sel, info.bytes.data() + 4, 4);
    EXPECT_EQ(sel, uint32_t(dpyinfo->motif_drag_atom));
    uint16_t idx;
    memcpy(&idx, info.bytes.data() + 2, 2);
    return idx;
  }

  // The targets table as "order count size: list; list", atoms by name.
  std::string table() {
    property p = get(dpyinfo->motif_drag_window, "_MOTIF_DRAG_TARGETS");
    if (p.type != atom("_MOTIF_DRAG_TARGETS")) return "no table";
    xm_targets_table_header h;
    xm_targets_table_rec **recs;
    if (!xm_parse_targets_table(p.bytes.data(), p.bytes.size(), &h, &recs)) return "unusable";
    std::string s = std::string(1, char(h.byte_order)) + " " + std::to_string(h.target_list_count) + " " +
                    std::to_string(h.total_data_size) + ":";
    for (int i = 0; i < h.target_list_count; i++) {
      s += i ? "; " : " ";
      for (int j = 0; j < recs[i]->n_targets; j++) s += (j ? "," : "") + atom_name(recs[i]->targets[j]);
    }
    xm_free_targets_table(recs, h.target_list_count);
    return s;
  }
  // The table bytes of lists LISTS in byte order ORDER, its size field
  // corrected by SIZE_DELTA and its count by COUNT_DELTA.
  std::vector<uint8_t> table_bytes(char order, const std::vector<std::vector<const char *>> &lists,
                                   int size_delta = 0, int count_delta = 0) {
    auto p16 = [order](std::vector<uint8_t> &b, uint16_t v) {
      if (order == 'B') b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
      else b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
    };
    auto p32 = [&](std::vector<uint8_t> &b, uint32_t v) {
      if (order == 'B') p16(b, uint16_t(v >> 16)), p16(b, uint16_t(v));
      else p16(b, uint16_t(v)), p16(b, uint16_t(v >> 16));
    };
    std::vector<uint8_t> body;
    for (auto &l : lists) {
      std::vector<uint32_t> sorted;
      for (const char *n : l) sorted.push_back(uint32_t(atom(n)));
      std::sort(sorted.begin(), sorted.end());
      p16(body, uint16_t(sorted.size()));
      for (uint32_t a : sorted) p32(body, a);
    }
    std::vector<uint8_t> b{uint8_t(order), 0};
    p16(b, uint16_t(lists.size() + count_delta));
    p32(b, uint32_t(8 + body.size() + size_delta));
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }

  // A new window of the other client.
  Window raw_window() {
    Window w = XCreateSimpleWindow(raw, root, 0, 0, 10, 10, 0, 0, 0);
    XSync(raw, False);
    return w;
  }

  // The peer, started on first use.
  std::string ask(const std::string &command) {
    if (peer.pid < 0) peer = start_x_peer_script("motif-peer");
    if (peer.pid < 0) return "no peer";
    XSync(dpy, False);
    return x_peer_command(peer, command);
  }
  Window receiver(const std::string &args) { return Window(std::stoul(ask("receiver " + args))); }

  // The next Motif message the editor's connection receives.
  XClientMessageEvent next_message() {
    XEvent e;
    Atom type = dpyinfo->atom_motif_drag_and_drop_message;
    XIfEvent(
        dpy, &e,
        [](Display *, XEvent *ev, XPointer arg) -> Bool {
          return ev->type == ClientMessage && ev->xclient.message_type == *reinterpret_cast<Atom *>(arg);
        },
        reinterpret_cast<XPointer>(&type));
    return e.xclient;
  }

  Display *dpy = nullptr, *raw = nullptr;
  Window root = 0, source = 0;
  lisp_object f_obj = Qnil;
  frame *f = nullptr;
  std::vector<Atom> offered;
  x_peer peer;
  bool saved_fix = true, saved_disable = false;
};

TEST_F(XMotif, SetupClaimsTheAtomAndWritesTheTableAndTheInitiatorInfo) {
  offer({"UTF8_STRING", "STRING", "text/plain"});
  EXPECT_EQ(setup(), 0);
  Atom a = atom("_RERID_ATOM_1");
  EXPECT_EQ(dpyinfo->motif_drag_atom, a);
  EXPECT_STREQ(dpyinfo->motif_drag_atom_name, "_RERID_ATOM_1");
  EXPECT_EQ(dpyinfo->motif_drag_atom_owner, f);
  EXPECT_EQ(x_dnd_motif_atom, a);
  EXPECT_EQ(XGetSelectionOwner(raw, a), source);
  EXPECT_EQ(atom_list(root, "_RERID_DRAG_ATOM"), std::vector<uint32_t>{uint32_t(a)});
  property w = get(root, "_MOTIF_DRAG_WINDOW");
  ASSERT_EQ(w.bytes.size(), 4u);
  EXPECT_EQ(item32(w, 0), dpyinfo->motif_drag_window);
  // Sorted ascending, in host order with the host's mark.
  std::vector<std::pair<Atom, const char *>> sorted{
      {atom("UTF8_STRING"), "UTF8_STRING"}, {XA_STRING, "STRING"}, {atom("text/plain"), "text/plain"}};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(table(), std::string("l 1 22: ") + sorted[0].second + "," + sorted[1].second + "," + sorted[2].second);
  // Requests for the atom are answered from XdndSelection.
  ASSERT_TRUE(CONSP(x_dnd_selection_alias_cell));
  EXPECT_TRUE(EQ(XCAR(x_dnd_selection_alias_cell), intern("_RERID_ATOM_1")));
  EXPECT_TRUE(EQ(XCDR(x_dnd_selection_alias_cell), QXdndSelection));
  // The atom's name is known without asking.
  EXPECT_EQ(x_intern_cached_atom(dpyinfo, "_RERID_ATOM_1", true), a);
}

TEST_F(XMotif, TheAtomIsReusedUnlessAnotherClientHoldsIt) {
  Atom a1 = atom("_RERID_ATOM_1"), a2 = atom("_RERID_ATOM_2");
  Window other = raw_window();
  struct {
    const char *what;
    std::function<void()> before;
    const char *name;
    std::vector<uint32_t> list;
  } cases[] = {
      {"held by another client",
       [&] {
         XChangeProperty(raw, root, atom("_RERID_DRAG_ATOM"), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char *>(&a1), 1);
         XSetSelectionOwner(raw, a1, other, CurrentTime);
       },
       "_RERID_ATOM_2", {uint32_t(a1), uint32_t(a2)}},
      {"held by one of our frames",
       [&] {
         XChangeProperty(raw, root, atom("_RERID_DRAG_ATOM"), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char *>(&a1), 1);
         XSetSelectionOwner(dpy, a1, source, CurrentTime);
         XSync(dpy, False);
       },
       "_RERID_ATOM_1", {uint32_t(a1)}},
      {"the first without an owner",
       [&] {
         Atom both[2] = {a1, a2};
         XChangeProperty(raw, root, atom("_RERID_DRAG_ATOM"), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char *>(both), 2);
         XSetSelectionOwner(raw, a1, other, CurrentTime);
       },
       "_RERID_ATOM_2", {uint32_t(a1), uint32_t(a2)}},
      {"not an atom list", [&] { put8(root, "_RERID_DRAG_ATOM", "STRING", {'x', 'y'}); }, "_RERID_ATOM_1",
       {uint32_t(a1)}},
  };
  offer({"STRING"});
  for (auto &c : cases) {
    XDeleteProperty(raw, root, atom("_RERID_DRAG_ATOM"));
    XSetSelectionOwner(raw, a1, None, CurrentTime);
    XSetSelectionOwner(raw, a2, None, CurrentTime);
    c.before();
    XSync(raw, False);
    dpyinfo->motif_drag_atom = 0;
    EXPECT_GE(setup(), 0) << c.what;
    EXPECT_STREQ(dpyinfo->motif_drag_atom_name, c.name) << c.what;
    EXPECT_EQ(dpyinfo->motif_drag_atom, atom(c.name)) << c.what;
    EXPECT_EQ(XGetSelectionOwner(raw, atom(c.name)), source) << c.what;
    EXPECT_EQ(atom_list(root, "_RERID_DRAG_ATOM"), c.list) << c.what;
  }
  // The claimed atom is kept for later drags.
  XSetSelectionOwner(raw, a1, None, CurrentTime);
  XSync(raw, False);
  dpyinfo->motif_drag_atom = a2;
  snprintf(dpyinfo->motif_drag_atom_name, sizeof dpyinfo->motif_drag_atom_name, "_RERID_ATOM_2");
  EXPECT_GE(setup(), 0);
  EXPECT_EQ(dpyinfo->motif_drag_atom, a2);
}

TEST_F(XMotif, LosingTheAtomForgetsIt) {
  offer({"STRING"});
  ASSERT_GE(setup(), 0);
  Atom a = dpyinfo->motif_drag_atom;
  dpyinfo->motif_drag_atom_time = 5000;
  struct {
    Time time;
    bool forgotten;
  } cases[] = {{4999, false}, {5000, true}, {6000, true}, {CurrentTime, true}};
  for (auto &c : cases) {
    dpyinfo->motif_drag_atom = a;
    XSelectionClearEvent e{};
    e.type = SelectionClear;
    e.selection = a;
    e.time = c.time;
    x_dnd_note_xm_selection_clear(dpyinfo, &e);
    EXPECT_EQ(dpyinfo->motif_drag_atom == 0, c.forgotten) << c.time;
    // Another selection's clear changes nothing.
    dpyinfo->motif_drag_atom = a;
    e.selection = XA_PRIMARY;
    x_dnd_note_xm_selection_clear(dpyinfo, &e);
    EXPECT_EQ(dpyinfo->motif_drag_atom, a);
  }
  // Through the event loop: another client takes it.
  dpyinfo->motif_drag_atom_time = 0;
  XSetSelectionOwner(raw, a, raw_window(), CurrentTime);
  XSync(raw, False);
  XSync(dpy, False);
  XTread_socket(dpyinfo->terminal_, nullptr);
  EXPECT_EQ(dpyinfo->motif_drag_atom, Atom(0));
}

TEST_F(XMotif, TheTargetsTableIsReusedAppendedOrReplaced) {
  offer({"UTF8_STRING", "STRING"});
  ASSERT_EQ(setup(), 0);
  std::string first = table();
  EXPECT_EQ(first.substr(0, 7), "l 1 18:");
  // The same list in another order: the same index, nothing written.
  property before = get(dpyinfo->motif_drag_window, "_MOTIF_DRAG_TARGETS");
  offer({"STRING", "UTF8_STRING"});
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(get(dpyinfo->motif_drag_window, "_MOTIF_DRAG_TARGETS").bytes, before.bytes);
  // A new list is appended: 4n + 2 more bytes.
  offer({"TEXT", "COMPOUND_TEXT", "text/plain"});
  EXPECT_EQ(setup(), 1);
  EXPECT_EQ(table().substr(0, 7), "l 2 32:");
  offer({"STRING", "UTF8_STRING"});
  EXPECT_EQ(setup(), 0);

  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    int index;
    std::string after;  // the table's head after the setup
  } cases[] = {
      {"size field too large", table_bytes('l', {{"TEXT"}, {"STRING", "UTF8_STRING"}}, 4), 0, "l 1 18:"},
      {"size field too small", table_bytes('l', {{"TEXT"}, {"STRING", "UTF8_STRING"}}, -2), 0, "l 1 18:"},
      {"more lists announced than held", table_bytes('l', {{"TEXT"}}, 0, 2), 0, "l 1 18:"},
      {"a count past the data", {'l', 0, 1, 0, 14, 0, 0, 0, 9, 0, 1, 0, 0, 0}, 0, "l 1 18:"},
      {"shorter than a header", {'l', 0, 0}, 0, "l 1 18:"},
      {"most significant byte first, ours in it", table_bytes('B', {{"TEXT"}, {"STRING", "UTF8_STRING"}}), 1,
       "B 2 24:"},
      {"most significant byte first, appended to", table_bytes('B', {{"TEXT"}, {"UTF8_STRING"}}), 2, "l 3 30:"},
  };
  for (auto &c : cases) {
    put8(dpyinfo->motif_drag_window, "_MOTIF_DRAG_TARGETS", "_MOTIF_DRAG_TARGETS", c.bytes);
    EXPECT_EQ(setup(), c.index) << c.what;
    EXPECT_EQ(table().substr(0, 7), c.after) << c.what << ": " << table();
  }
  // The lists read in the other order came through swapped.
  EXPECT_EQ(table().substr(8, 4), "TEXT") << table();
  // Another type is no table.
  put8(dpyinfo->motif_drag_window, "_MOTIF_DRAG_TARGETS", "STRING", table_bytes('l', {{"TEXT"}, {"STRING"}}));
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(table().substr(0, 7), "l 1 18:");

  // More than 64 targets: no Motif data at all.
  std::vector<std::string> names;
  for (int i = 0; i < 65; i++) names.push_back("rerid-test-target-" + std::to_string(i));
  std::vector<const char *> many;
  for (auto &n : names) many.push_back(n.c_str());
  offer(many);
  EXPECT_EQ(setup(), -1);
  many.pop_back();
  offer(many);
  EXPECT_EQ(setup(), 1);
}

TEST_F(XMotif, TheDragWindowIsKeptOnTheRoot) {
  Window w = xm_get_drag_window_1(dpyinfo);
  ASSERT_NE(w, Window(0));
  property p = get(root, "_MOTIF_DRAG_WINDOW");
  ASSERT_EQ(p.bytes.size(), 4u);
  EXPECT_EQ(item32(p, 0), w);
  // It outlives the connection that made it, and is found again.
  XWindowAttributes attrs;
  EXPECT_NE(XGetWindowAttributes(raw, w, &attrs), 0);
  EXPECT_EQ(attrs.c_class, InputOnly);
  EXPECT_TRUE(attrs.override_redirect);
  EXPECT_EQ(xm_get_drag_window_1(dpyinfo), w);
  // A stale one is replaced.
  Window gone = raw_window();
  XDestroyWindow(raw, gone);
  XChangeProperty(raw, root, atom("_MOTIF_DRAG_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&gone), 1);
  XSync(raw, False);
  Window fresh = xm_get_drag_window_1(dpyinfo);
  ASSERT_NE(fresh, Window(0));
  EXPECT_NE(fresh, gone);
  EXPECT_EQ(item32(get(root, "_MOTIF_DRAG_WINDOW"), 0), fresh);
  XKillClient(raw, w);

  // The setup finds another when the one it knew has gone, and forgets a
  // destroyed one through the event loop.
  dpyinfo->motif_drag_window = gone;
  offer({"STRING"});
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(dpyinfo->motif_drag_window, fresh);
  XDestroyWindow(raw, fresh);
  XSync(raw, False);
  XSync(dpy, False);
  XTread_socket(dpyinfo->terminal_, nullptr);
  EXPECT_EQ(dpyinfo->motif_drag_window, Window(0));
}

TEST_F(XMotif, ReceiverInfo) {
  struct {
    std::vector<uint8_t> bytes;
    const char *type;
    int result, style;
    uint32_t word0;
  } cases[] = {
      {{'l', 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, "_MOTIF_DRAG_RECEIVER_INFO", 0, 2, 1},
      {{'B', 0, 5, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, "_MOTIF_DRAG_RECEIVER_INFO", 0, 5, 1},
      {{'l', 0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 9}, "_MOTIF_DRAG_RECEIVER_INFO", 0, 5, 1},
      {{'l', 1, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, "_MOTIF_DRAG_RECEIVER_INFO", 1, 0, 0},
      {{'l', 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0}, "_MOTIF_DRAG_RECEIVER_INFO", 1, 0, 0},
      {{'l', 0, 2}, "_MOTIF_DRAG_RECEIVER_INFO", 1, 0, 0},
      {{'l', 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, "STRING", 1, 0, 0},
  };
  for (auto &c : cases) {
    Window w = raw_window();
    put8(w, "_MOTIF_DRAG_RECEIVER_INFO", c.type, c.bytes);
    xm_drag_receiver_info rec{};
    int result = xm_read_drag_receiver_info(dpyinfo, w, &rec);
    EXPECT_EQ(result, c.result) << int(c.bytes[0]) << " " << c.bytes.size() << " " << c.type;
    if (result == 0) {
      EXPECT_EQ(rec.protocol_style, c.style);
      EXPECT_EQ(rec.unspecified0, c.word0);
      EXPECT_EQ(rec.unspecified2, 3u);
    }
  }
  // Without the property, and on a window that does not exist.
  xm_drag_receiver_info rec;
  Window w = raw_window();
  EXPECT_EQ(xm_read_drag_receiver_info(dpyinfo, w, &rec), 1);
  XDestroyWindow(raw, w);
  XSync(raw, False);
  EXPECT_EQ(xm_read_drag_receiver_info(dpyinfo, w, &rec), 1);
}

TEST_F(XMotif, SideEffectsOfActions) {
  x_dnd_first_motif_operation = XM_DROP_ACTION_LINK;
  struct {
    Atom action;
    uint8_t bits;
  } cases[] = {{dpyinfo->atom_xdndactioncopy, 2},
               {dpyinfo->atom_xdndactionmove, 1},
               {dpyinfo->atom_xdndactionlink, 4},
               {dpyinfo->atom_xdndactionask, 4},
               {dpyinfo->atom_xdndactionprivate, 0},
               {None, 0}};
  for (auto &c : cases) EXPECT_EQ(xm_side_effect_from_action(dpyinfo, c.action), c.bits) << c.action;
}

TEST_F(XMotif, MessagesOfADragAsTheReceiverSeesThem) {
  Window style2 = receiver("2"), style5 = receiver("5"), style3 = receiver("3");
  offer({"STRING", "UTF8_STRING"});
  std::string src = " source=" + std::to_string(source);
  std::string atm = " atom=_RERID_ATOM_1";

  // The first message sets the data up.
  x_dnd_send_xm_enter(dpyinfo, f, style2, 100);
  EXPECT_TRUE(x_dnd_motif_setup_p);
  EXPECT_EQ(ask("next"), "enter l time=100" + src + atm);
  x_dnd_send_xm_motion(dpyinfo, f, style2, 10, 20, 101);
  EXPECT_EQ(ask("next"), "motion l 2,3,2,0 time=101 x=10 y=20");
  x_dnd_xm_use_help = true;
  x_dnd_send_xm_motion(dpyinfo, f, style2, 11, 21, 102);
  EXPECT_EQ(ask("next"), "motion l 2,3,2,1 time=102 x=11 y=21");
  x_dnd_xm_use_help = false;
  // An offered choice: the first choice's operation, all the choices offered.
  x_dnd_wanted_action = dpyinfo->atom_xdndactionask;
  x_dnd_first_motif_operation = XM_DROP_ACTION_MOVE;
  x_dnd_motif_operations = XM_DROP_ACTION_MOVE | XM_DROP_ACTION_COPY | XM_DROP_ACTION_LINK;
  x_dnd_send_xm_motion(dpyinfo, f, style2, 12, 22, 103);
  EXPECT_EQ(ask("next"), "motion l 1,3,7,0 time=103 x=12 y=22");
  x_dnd_wanted_action = dpyinfo->atom_xdndactioncopy;
  x_dnd_motif_operations = XM_DROP_ACTION_COPY;

  // The leave, after a motion off every drop site while the fix is on.
  x_dnd_send_xm_leave(dpyinfo, f, style2, 104);
  EXPECT_EQ(ask("next"), "motion l 2,1,2,2 time=104 x=32767 y=32767");
  EXPECT_EQ(ask("next"), "leave l time=104" + src);
  x_dnd_fix_motif_leave = false;
  x_dnd_send_xm_leave(dpyinfo, f, style2, 105);
  EXPECT_EQ(ask("next"), "leave l time=105" + src);

  // Nothing is sent over targets while the drag part is disabled; the drop
  // still is.
  x_dnd_disable_motif_drag = true;
  x_dnd_send_xm_enter(dpyinfo, f, style5, 106);
  x_dnd_send_xm_motion(dpyinfo, f, style5, 1, 1, 106);
  x_dnd_send_xm_leave(dpyinfo, f, style5, 106);
  EXPECT_TRUE(x_dnd_send_xm_drop(dpyinfo, f, style5, 30, 40, 107));
  EXPECT_EQ(ask("next"), "leave l time=107" + src);
  EXPECT_EQ(ask("next"), "drop l 2,3,2,0 time=107 x=30 y=40" + atm + src);
  x_dnd_disable_motif_drag = false;
  EXPECT_EQ(x_dnd_waiting_for_motif_finish, 1);
  EXPECT_EQ(x_dnd_waiting_for_motif_finish_display, dpyinfo);
  EXPECT_TRUE(x_dnd_waiting_for_finish);

  // Styles 1 and 3 get the drop start alone; F1 makes it ask for help.
  x_dnd_xm_use_help = true;
  EXPECT_TRUE(x_dnd_send_xm_drop(dpyinfo, f, style3, 31, 41, 108));
  EXPECT_EQ(ask("next"), "drop l 2,3,2,1 time=108 x=31 y=41" + atm + src);
  x_dnd_xm_use_help = false;

  // The cancelling drop: a leave, then completion 2 at 0, 0.
  x_dnd_send_xm_cancel(dpyinfo, f, style5, 109);
  EXPECT_EQ(ask("next"), "leave l time=109" + src);
  EXPECT_EQ(ask("next"), "drop l 2,3,2,2 time=109 x=0 y=0" + atm + src);

  // Without the Motif data (more than 64 targets) nothing is sent at all.
  reset_session();
  std::vector<std::string> names;
  for (int i = 0; i < 65; i++) names.push_back("rerid-test-target-" + std::to_string(i));
  std::vector<const char *> many;
  for (auto &n : names) many.push_back(n.c_str());
  offer(many);
  x_dnd_send_xm_enter(dpyinfo, f, style2, 110);
  x_dnd_send_xm_cancel(dpyinfo, f, style2, 110);
  EXPECT_FALSE(x_dnd_send_xm_drop(dpyinfo, f, style2, 1, 1, 110));
  EXPECT_EQ(x_dnd_waiting_for_motif_finish, 0);
  offer({"STRING"});
  x_dnd_send_xm_enter(dpyinfo, f, style2, 111);
  EXPECT_EQ(ask("next"), "enter l time=111" + src + atm);
}

TEST_F(XMotif, RepliesAndTransferResultsEndTheDrop) {
  offer({"STRING"});
  ASSERT_GE(setup(), 0);
  ask("sync");
  struct {
    const char *reply;  // ORDER OP STATUS OPS COMPLETION
    const char *action;  // nil: the drop failed
  } cases[] = {
      {"l 0 3 0 0", "XdndActionLink"}, {"l 1 3 2 0", "XdndActionMove"}, {"B 2 3 2 0", "XdndActionCopy"},
      {"B 1 3 2 0", "XdndActionMove"}, {"l 3 3 2 0", "nil"},            {"l 4 3 2 0", "nil"},
      {"l 2 1 2 0", "nil"},            {"l 2 2 2 0", "nil"},            {"l 2 3 2 1", "nil"},
      {"B 2 3 2 2", "nil"},
  };
  for (auto &c : cases) {
    x_dnd_waiting_for_motif_finish = 1;
    x_dnd_waiting_for_motif_finish_display = dpyinfo;
    x_dnd_waiting_for_finish = true;
    x_dnd_action_symbol = Qnil;
    ASSERT_EQ(ask("reply " + std::to_string(source) + " " + c.reply), "ok");
    XClientMessageEvent e = next_message();
    EXPECT_TRUE(x_dnd_handle_xm_message(dpyinfo, &e));
    bool failed = std::string(c.action) == "nil";
    EXPECT_EQ(repr(x_dnd_action_symbol), c.action) << c.reply;
    EXPECT_EQ(x_dnd_waiting_for_motif_finish, failed ? 0 : 2) << c.reply;
    EXPECT_EQ(x_dnd_waiting_for_finish, !failed) << c.reply;
  }
  // A reply while none is awaited changes nothing; other messages are not replies.
  x_dnd_waiting_for_motif_finish = 0;
  x_dnd_action_symbol = Qnil;
  ask("reply " + std::to_string(source) + " l 2 3 2 0");
  XClientMessageEvent e = next_message();
  EXPECT_TRUE(x_dnd_handle_xm_message(dpyinfo, &e));
  EXPECT_TRUE(NILP(x_dnd_action_symbol));
  e.data.b[0] = XM_DRAG_REASON_DROP_START;  // from an initiator
  EXPECT_FALSE(x_dnd_handle_xm_message(dpyinfo, &e));
  e.message_type = dpyinfo->atom_xdndstatus;
  EXPECT_FALSE(x_dnd_handle_xm_message(dpyinfo, &e));

  // The transfer result, asked of the drag's selection through the event loop.
  struct {
    const char *target;
    int state_before;
    const char *action_after;
    int state_after;
  } transfers[] = {
      {"XmTRANSFER_SUCCESS", 2, "XdndActionLink", 0},
      {"XmTRANSFER_FAILURE", 2, "nil", 0},
      {"XmTRANSFER_FAILURE", 1, "XdndActionLink", 1},
      {"TARGETS", 2, "XdndActionLink", 2},
  };
  for (auto &t : transfers) {
    x_dnd_waiting_for_motif_finish = t.state_before;
    x_dnd_waiting_for_motif_finish_display = dpyinfo;
    x_dnd_waiting_for_finish = true;
    x_dnd_action_symbol = intern("XdndActionLink");
    ASSERT_EQ(ask(std::string("convert _RERID_ATOM_1 ") + t.target), "ok");
    XSync(dpy, False);
    // While a finish is awaited the read hook leaves the display to the
    // drag loop; with the unwind flag it reads as from Lisp inside the loop.
    x_dnd_unwind_flag = true;
    XTread_socket(dpyinfo->terminal_, nullptr);
    x_dnd_unwind_flag = false;
    EXPECT_EQ(repr(x_dnd_action_symbol), t.action_after) << t.target << " " << t.state_before;
    EXPECT_EQ(x_dnd_waiting_for_motif_finish, t.state_after) << t.target << " " << t.state_before;
    EXPECT_EQ(x_dnd_waiting_for_finish, t.state_after != 0) << t.target;
  }
}

}  // namespace
