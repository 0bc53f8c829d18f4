// The input ring as producers and the key reader see it, text terminals'
// read hook over real pseudo-terminals, keyboards and their locking, the
// timer check and keyboard polling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "atimer.h"
#include "buffer.h"
#include "child_process.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "window.h"
#include "keyboard.h"
#include "process.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "terminal.h"
#include "timefns.h"
#include "timespec.h"
#include "tty_world.h"

namespace {

// Pushes made-up events, real pseudo-terminal bytes and hand-built timers through the keyboard
// code, then checks what comes out and which global flags changed. Most ring tests follow one
// path: events are built and stored, the code under test acts on the ring, and a drain hands back
// the remaining events for comparison. The fixtures for terminals, keyboards and timers build on
// the basic keyboard fixture, which starts the input machinery and resets shared state around each
// test. The Lisp world, the ring, the keyboard list and the polling timer belong to the whole
// process. A test must therefore undo what its fixture does not restore.
input_event event_of(int kind, uint32_t code = 0, lisp_object frame = Qnil) {
  input_event e;
  clear_input_event(&e);
  e.kind = uint16_t(kind);
  e.code = code;
  e.frame_or_window = frame;
  e.device = Qt;
  return e;
}

// Goes through kbd_buffer_store_event as a real producer would, so a stored event may set
// quit-flag, be dropped by a full ring, or put the keyboard on hold. It does not simply write a
// slot.
void store(int kind, uint32_t code = 0, lisp_object frame = Qnil) {
  input_event e = event_of(kind, code, frame);
  kbd_buffer_store_event(&e);
}

// Every queued event, oldest first, emptying the ring.
std::vector<input_event> drain() {
  std::vector<input_event> out;
  input_event e;
  while (kbd_buffer_fetch(&e)) out.push_back(e);
  return out;
}

// Reduces events to their codes, so that one vector comparison checks both which events survived
// and their order. Tests that care about frames or modifiers must look at the events themselves.
std::vector<uint32_t> codes(const std::vector<input_event> &events) {
  std::vector<uint32_t> out;
  for (const input_event &e : events) out.push_back(e.code);
  return out;
}

class Keyboard : public ::testing::Test {
 protected:
  // Googletest calls this once for each suite that inherits it, such as TtyInput, Kboards and
  // Timers. The function-local flag is shared by them all, so the timers and the keyboard are set
  // up a single time per process.
  static void SetUpTestSuite() {
    ensure_lisp_world();
    static bool started = false;
    if (!started) {
      init_atimer();
      init_keyboard();
      started = true;
    }
  }
  // Events or a quit left by an earlier test would be counted as this test's own, so both are
  // cleared first. The frame list and selected frame are saved because tests add live frames and
  // may select them.
  void SetUp() override {
    drain();
    Vquit_flag = Qnil;
    saved_frames = Vframe_list;
    saved_selected = selected_frame;
  }
  // A text terminal on a keyboard of its own, stored in *KB.
  static terminal *other_terminal(kboard **kb) {
    terminal *t = create_terminal(terminal_termcap, nullptr);
    t->name = strdup("/dev/other");
    *kb = allocate_kboard(Qnil);
    // The keyboard is tied to the terminal by hand, so its terminal count is set by hand too. With
    // a count of one, deleting the terminal also frees the keyboard, which the tests of deleted
    // keyboards depend on.
    t->kboard_ = *kb;
    (*kb)->terminal_count = 1;
    return t;
  }
  // Puts back the state that tests of this family change freely: pending events, the throw tag,
  // the selection hook, keyboard locking and the frames. Other globals, such as Vpolling_period,
  // poll_suppress_count or noninteractive, are not covered, and a test that changes them has to
  // restore them itself.
  void TearDown() override {
    drain();
    Vquit_flag = Qnil;
    Vthrow_on_input = Qnil;
    Vunread_command_events = Qnil;
    x_handle_selection_event_hook = nullptr;
    single_kboard = false;
    current_kboard = initial_kboard;
    input_pending = false;
    selected_frame = saved_selected;
    Vframe_list = saved_frames;
  }
  lisp_object saved_frames, saved_selected;
};

// ---- The ring ---------------------------------------------------------------------

TEST_F(Keyboard, RingHoldsOneSlotLessThanItsSize) {
  Vthrow_on_input = Qnil;
  // The serial number sits above the low byte, so the order can be read back as code >> 8. The low
  // byte runs from 'a' to 't' and is never 7, which would be taken as a quit and not be queued.
  for (uint32_t i = 0; i < KBD_BUFFER_SIZE; i++) store(ascii_keystroke, 'a' + i % 20 + (i << 8));
  EXPECT_EQ(kbd_buffer_nr_stored(), KBD_BUFFER_SIZE - 1);
  std::vector<input_event> got = drain();
  ASSERT_EQ(got.size(), size_t(KBD_BUFFER_SIZE - 1));
  // The newest one was dropped; the order is the order of storing.
  EXPECT_EQ(got.front().code >> 8, 0u);
  // With 4096 slots, 4096 events are offered and 4095 kept. The last one kept has i = 4094; the
  // one with i = 4095 found the ring full.
  EXPECT_EQ(got.back().code >> 8, uint32_t(KBD_BUFFER_SIZE - 2));
}

// The hold has two thresholds so that it does not flicker: it starts when more than half of the
// ring is in use and ends when less than a quarter is. With 4096 slots, 2048 events do not start
// it and 2049 do; 1024 do not end it and 1023 do.
TEST_F(Keyboard, HalfFullRingHoldsTheKeyboardUntilFetchedBelowAQuarter) {
  int suppress = poll_suppress_count;
  for (int i = 0; i < KBD_BUFFER_SIZE / 2; i++) store(ascii_keystroke, 'x');
  EXPECT_FALSE(kbd_on_hold_p());
  EXPECT_EQ(poll_suppress_count, suppress);
  store(ascii_keystroke, 'x');  // the 2049th
  EXPECT_TRUE(kbd_on_hold_p());
  // Going on hold suppresses polling by exactly one level, and release takes that level back. A
  // missing or doubled step would leave polling off, or on too early, for the rest of the process.
  EXPECT_EQ(poll_suppress_count, suppress + 1);
  input_event e;
  while (kbd_buffer_nr_stored() > KBD_BUFFER_SIZE / 4) ASSERT_TRUE(kbd_buffer_fetch(&e));
  EXPECT_TRUE(kbd_on_hold_p());  // 1024 still queued
  ASSERT_TRUE(kbd_buffer_fetch(&e));
  EXPECT_FALSE(kbd_on_hold_p());
  EXPECT_EQ(poll_suppress_count, suppress);
}

TEST_F(Keyboard, CancelledSlotsAreSkipped) {
  for (uint32_t c : {'a', 'b', 'c', 'd'}) store(ascii_keystroke, c);
  // The index counts slots from the oldest one and includes cancelled ones, so after 'a' is
  // cancelled index 2 still means 'c'.
  kbd_buffer_queued(0)->kind = no_event;
  kbd_buffer_queued(2)->kind = no_event;
  EXPECT_TRUE(kbd_buffer_events_waiting());
  // 'a' and 'c' are cancelled, yet the count is 3, not 2. A cancelled slot in the middle still
  // takes up room until fetching reaches it, so this number is not the number of readable events.
  EXPECT_EQ(kbd_buffer_nr_stored(), 3);  // the leading cancelled slot is passed
  EXPECT_EQ(codes(drain()), (std::vector<uint32_t>{'b', 'd'}));
  store(ascii_keystroke, 'e');
  // A ring whose sole slot is cancelled must report that nothing waits; otherwise a reader would
  // go to fetch an event that is not there.
  kbd_buffer_queued(0)->kind = no_event;
  EXPECT_FALSE(kbd_buffer_events_waiting());
}

TEST_F(Keyboard, DiscardMouseEventsLeavesTheRest) {
  // Each event carries its own kind as its code, so the codes left over name the kinds that
  // survived. Clicks, wheels and scroll bars go; drag_n_drop stays although it too comes from the
  // pointer.
  const int kinds[] = {ascii_keystroke, mouse_click, wheel, focus_in, horizontal_wheel, scroll_bar_click,
                       horizontal_scroll_bar_click, function_key, drag_n_drop};
  for (int k : kinds) store(k, uint32_t(k));
  discard_mouse_events();
  EXPECT_EQ(codes(drain()), (std::vector<uint32_t>{ascii_keystroke, focus_in, function_key, drag_n_drop}));
}

int handler_calls;
int queued_in_handler;
// The hook is a plain function and cannot capture anything, so it reports through the two
// variables above. It records how many events are queued while it runs and then calls
// process_special_events again from inside.
void nested_selection_handler(const input_event *e) {
  handler_calls++;
  queued_in_handler = kbd_buffer_nr_stored();
  EXPECT_EQ(e->code, 77u);
  process_special_events();  // a nested swallow must not see the slot again
}

TEST_F(Keyboard, SelectionSlotLeavesTheRingBeforeItsHandlerRuns) {
  x_handle_selection_event_hook = nested_selection_handler;
  // Offsets put the selection slot before, at and after the wrap of the ring.
  for (int offset : {0, KBD_BUFFER_SIZE - 4, KBD_BUFFER_SIZE - 3, KBD_BUFFER_SIZE - 2, KBD_BUFFER_SIZE - 1}) {
    SCOPED_TRACE(offset);
    // Storing one event and draining it moves the start of the ring on by one slot and leaves it
    // empty. Repeating this chooses where the four events below will lie.
    for (int i = 0; i < offset; i++) {
      store(ascii_keystroke, 'z');
      drain();
    }
    handler_calls = 0;
    store(ascii_keystroke, 'a');
    store(ascii_keystroke, 'b');
    store(selection_request, 77);
    store(ascii_keystroke, 'c');
    process_special_events();
    EXPECT_EQ(handler_calls, 1);
    // The three are 'a', 'b' and 'c': the selection event is out already and the gap closed while
    // its handler runs. Were it still queued, the nested call would handle it again and
    // handler_calls would exceed 1.
    EXPECT_EQ(queued_in_handler, 3);
    EXPECT_EQ(codes(drain()), (std::vector<uint32_t>{'a', 'b', 'c'}));
  }
}

TEST_F(Keyboard, ThrowOnInputCountsEveryEventButIgnoredOnes) {
  lisp_object tag = intern("keyboard-test-input");
  struct row {
    int kind;
    bool throws;
  } rows[] = {{ascii_keystroke, true}, {focus_in, false}, {focus_out, false}, {iconify, false},
              {help_echo, false},      {mouse_click, true}, {move_frame, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.kind);
    Vquit_flag = Qnil;
    // The quit flag is cleared before the tag is set in each row, since a value left from the row
    // before would make an ignored kind look as if it had thrown.
    Vthrow_on_input = tag;
    store(r.kind, 'q');
    // The flag receives the tag itself, not t, which tells a throw on input from an ordinary quit.
    EXPECT_EQ(Vquit_flag, r.throws ? tag : Qnil);
  }
  // An ignored kind counts once its symbol leaves the list.
  lisp_object saved = Vwhile_no_input_ignore_events;
  Vwhile_no_input_ignore_events = Qnil;
  Vquit_flag = Qnil;
  store(focus_in);
  EXPECT_EQ(Vquit_flag, tag);
  Vwhile_no_input_ignore_events = saved;
  // A full ring drops the event and still throws.
  Vthrow_on_input = Qnil;
  Vquit_flag = Qnil;
  // The events of the rows above are still queued, so this first fill runs over. The drain then
  // gives a truly empty ring, and the second fill puts in exactly the 4095 events it can hold. The
  // throw tag stays nil meanwhile, so that quit-flag is still nil before the last store.
  for (int i = 0; i < KBD_BUFFER_SIZE - 1; i++) store(function_key, 1);
  drain();
  for (int i = 0; i < KBD_BUFFER_SIZE - 1; i++) store(function_key, 1);
  Vthrow_on_input = tag;
  store(ascii_keystroke, 'z');
  EXPECT_EQ(kbd_buffer_nr_stored(), KBD_BUFFER_SIZE - 1);
  EXPECT_EQ(Vquit_flag, tag);
}

TEST_F(Keyboard, QuitCharacterInterruptsAndIsNeverQueued) {
  // A quit is judged by the character that the code and the modifiers make together. Control with
  // 'g' (0x67) gives 7, and 7 + 256 counts because its low byte is 7. Control with 'G', or 7 with
  // meta, is ordinary input and is queued.
  struct row {
    uint32_t code, modifiers;
    bool quits;
  } rows[] = {{7, 0, true}, {'g', ctrl_modifier, true}, {'G', ctrl_modifier, false},
              {7, meta_modifier, false}, {'g', 0, false}, {7 + 256, 0, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.code);
    Vquit_flag = Qnil;
    input_event e = event_of(ascii_keystroke, r.code, selected_frame);
    e.modifiers = r.modifiers;
    kbd_buffer_store_event(&e);
    EXPECT_EQ(Vquit_flag, r.quits ? Qt : Qnil);
    EXPECT_EQ(kbd_buffer_nr_stored(), r.quits ? 0 : 1);
    if (r.quits) {
      // A quit leaves no event in the ring, so the frame it came from is kept in
      // Vlast_event_frame. That is why these events name a real frame instead of nil.
      EXPECT_EQ(Vlast_event_frame, selected_frame);
    }
    drain();
  }
}

TEST_F(Keyboard, HoldQuitParksTheQuitAndDropsWhatFollows) {
  input_event hold;
  // A cleared record means that no quit is parked yet. Once the quit character has been put in it,
  // later events passed with the same record are dropped, so 'b' reaches neither the ring nor
  // HOLD.
  clear_input_event(&hold);
  input_event a = event_of(ascii_keystroke, 'a'), q = event_of(ascii_keystroke, 7), b = event_of(ascii_keystroke, 'b');
  kbd_buffer_store_buffered_event(&a, &hold);
  kbd_buffer_store_buffered_event(&q, &hold);
  kbd_buffer_store_buffered_event(&b, &hold);
  // Parking does not act on the quit: quit-flag is still nil after all three calls, and the event
  // is kept whole in HOLD.
  EXPECT_EQ(Vquit_flag, Qnil);
  EXPECT_EQ(hold.kind, ascii_keystroke);
  EXPECT_EQ(hold.code, 7u);
  EXPECT_EQ(codes(drain()), (std::vector<uint32_t>{'a'}));
}

TEST_F(Keyboard, QuitFromALockedOutKeyboardWaitsOnIt) {
  kboard *kb;
  terminal *t = other_terminal(&kb);
  lisp_object other = live_frame(true, t);
  // Locks input to the initial keyboard. From here on, a quit typed on the other keyboard must not
  // interrupt the command that is running for this one.
  single_kboard = true;
  current_kboard = initial_kboard;
  store(ascii_keystroke, 'm', selected_frame);
  store(ascii_keystroke, 'o', other);
  store(ascii_keystroke, 7, other);
  EXPECT_EQ(Vquit_flag, Qnil);
  // The quit is moved to the queue of its own keyboard, behind a switch-frame event that says
  // where it was typed. The earlier 'o' from that keyboard is discarded, as a quit does with input
  // typed before it, while 'm' from the current keyboard stays.
  EXPECT_EQ(repr(kb->event_queue), "((switch-frame " + repr(other) + ") 7)");
  EXPECT_TRUE(kb->event_queue_has_data);
  EXPECT_EQ(codes(drain()), (std::vector<uint32_t>{'m'}));  // the other keyboard's event is cancelled
  delete_terminal(t);
}

TEST_F(Keyboard, EventToKboard) {
  terminal *t = terminal_with_own_keyboard();
  lisp_object other = live_frame(true, t);
  lisp_object window = XFRAME(other)->root_window;
  // The place of an event may be a frame, a window, whose frame is then used, or a cons with the
  // frame in its car. Nil, a number, or any selection request yields no keyboard, even when the
  // request names a live frame, so callers must expect a null result.
  struct row {
    int kind;
    lisp_object where;
    kboard *expect;
  } rows[] = {{ascii_keystroke, selected_frame, initial_kboard},
              {ascii_keystroke, other, t->kboard_},
              {scroll_bar_click, window, t->kboard_},
              {mouse_click, Fcons(other, Qnil), t->kboard_},
              {ascii_keystroke, Qnil, nullptr},
              {ascii_keystroke, make_fixnum(3), nullptr},
              {selection_request, other, nullptr}};
  for (const row &r : rows) {
    input_event e = event_of(r.kind, 0, r.where);
    EXPECT_EQ(event_to_kboard(&e), r.expect) << r.kind << " " << repr(r.where);
  }
  delete_terminal(t);
}

TEST_F(Keyboard, InputPendingP) {
  EXPECT_EQ(Finput_pending_p(Qnil), Qnil);
  Vunread_command_events = list1(make_fixnum('x'));
  EXPECT_EQ(Finput_pending_p(Qnil), Qt);  // with an empty ring
  Vunread_command_events = Qnil;
  // Focus events alone are no input to input-pending-p, filtered either way.
  store(focus_in);
  store(focus_out);
  for (bool filter : {false, true}) {
    input_pending_p_filter_events = filter;
    EXPECT_EQ(Finput_pending_p(Qnil), Qnil) << filter;
  }
  // Without filtering by the list, help-echo counts.
  store(help_echo);
  input_pending_p_filter_events = false;
  EXPECT_EQ(Finput_pending_p(Qnil), Qt);
  input_pending_p_filter_events = true;
  // The ring now holds focus-in, focus-out and help-echo, all of them on the ignore list. With
  // filtering on they count as nothing, and a single keystroke among them turns the answer to t.
  EXPECT_EQ(Finput_pending_p(Qnil), Qnil);
  store(ascii_keystroke, 'k');
  EXPECT_EQ(Finput_pending_p(Qnil), Qt);
  // Scroll-bar handle clicks are squeezable.
  drain();
  input_event e = event_of(scroll_bar_click);
  e.part = 2;
  kbd_buffer_store_event(&e);
  // The checks above left this flag set. It is cleared so that the next two answers come from the
  // ring and not from the remembered value.
  input_pending = false;
  // The order matters: the call that ignores squeezable events comes first, while input_pending is
  // false. The plain call after it finds the same click and reports it.
  EXPECT_FALSE(detect_input_pending_ignore_squeezables());
  EXPECT_TRUE(detect_input_pending());
}

TEST_F(Keyboard, DiscardInputEmptiesTheRingAndEndsAMacroDefinition) {
  store(ascii_keystroke, 'a');
  Vunread_command_events = list1(make_fixnum(1));
  // The macro definition is a variable of the keyboard, not a global, so it is set on and read
  // back from the current keyboard.
  KVAR(current_kboard, Vdefining_kbd_macro) = Qt;
  EXPECT_EQ(Fdiscard_input(), Qnil);
  EXPECT_EQ(kbd_buffer_nr_stored(), 0);
  EXPECT_EQ(Vunread_command_events, Qnil);
  EXPECT_EQ(KVAR(current_kboard, Vdefining_kbd_macro), Qnil);
  EXPECT_FALSE(input_pending);
}

TEST_F(Keyboard, QueuedAndMacroEventsSurviveCollections) {
  kboard *kb = allocate_kboard(Qnil);
  kb->macro_capacity = 4;
  kb->macro_buffer = static_cast<lisp_object *>(xmalloc(4 * sizeof(lisp_object)));
  // Only slot 0 is given a value; the other three hold whatever xmalloc returned. The fill pointer
  // is set just after slot 0, and the collector must not mark beyond it, or it would follow
  // garbage.
  kb->macro_buffer[0] = build_string("macro event");
  kb->macro_fill = kb->macro_end = kb->macro_buffer + 1;
  kb->event_queue = list1(build_string("queued for the keyboard"));
  input_event e = event_of(drag_n_drop);
  e.arg = build_string("dropped");
  e.x = Fcons(make_fixnum(1), make_fixnum(2));
  kbd_buffer_store_event(&e);
  e = event_of(ascii_keystroke, 'q');  // the native words of the record leave no Lisp trace
  garbage_collect();
  // New strings and conses are likely to take over memory that the first collection freed. An
  // object that was wrongly freed would then print as something else below, instead of passing by
  // luck.
  for (int i = 0; i < 10000; i++) Fcons(build_string("churn"), Qnil);
  garbage_collect();
  EXPECT_EQ(repr(kb->macro_buffer[0]), "\"macro event\"");
  EXPECT_EQ(repr(kb->event_queue), "(\"queued for the keyboard\")");
  std::vector<input_event> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(repr(got[0].arg), "\"dropped\"");
  EXPECT_EQ(repr(got[0].x), "(1 . 2)");
  delete_kboard(kb);
}

// ---- Text terminals ---------------------------------------------------------------

class TtyInput : public Keyboard {
 protected:
  // The terminal reads the slave end while the tests write to the master end, as a person typing
  // would. The live frame on the terminal becomes its top frame, to which the bytes read are
  // attributed.
  void SetUp() override {
    Keyboard::SetUp();
    pty = open_pty_pair();
    ASSERT_GE(pty.master, 0);
    rec = make_test_tty(pty.slave, 0);
    t = text_terminal_on(rec, "/dev/pts/test");
    top = live_frame(true, t);
  }
  // Goes from user to used: the terminal refers to the tty record, and the record stands for the
  // slave device, so they are given up in that order. The master is skipped when a test has closed
  // it and set it to -1. The base class comes last, to drop events and restore the frame list.
  void TearDown() override {
    delete_terminal(t);
    free_test_tty(rec);
    if (pty.master >= 0) close(pty.master);
    close(pty.slave);
    Keyboard::TearDown();
  }
  void type(const std::string &bytes) {
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // The bytes reach the slave side asynchronously: wait until all are there.
    int waiting = 0;
    // Tries for about five seconds at one millisecond a round, then fails instead of hanging.
    // FIONREAD counts all unread bytes, so the slave must have nothing unread when this is called;
    // older bytes would end the wait early and break the exact comparison.
    for (int i = 0; i < 5000 && waiting < int(bytes.size()); i++) {
      ioctl(pty.slave, FIONREAD, &waiting);
      if (waiting < int(bytes.size())) usleep(1000);
    }
    ASSERT_EQ(waiting, int(bytes.size()));
  }
  pty_pair pty;
  tty *rec = nullptr;
  terminal *t = nullptr;
  lisp_object top;
};

TEST_F(TtyInput, BytesArriveInOrderOnTheTopFrame) {
  type("hello");
  // The result counts what was read, and the second call below returns 0, so one call takes all
  // the waiting bytes.
  EXPECT_EQ(gobble_input(), 5);
  std::vector<input_event> got = drain();
  EXPECT_EQ(codes(got), (std::vector<uint32_t>{'h', 'e', 'l', 'l', 'o'}));
  for (const input_event &e : got) {
    EXPECT_EQ(e.kind, ascii_keystroke);
    EXPECT_EQ(e.frame_or_window, top);
    EXPECT_EQ(e.device, Qt);
  }
  EXPECT_EQ(gobble_input(), 0);  // nothing more waits
}

TEST_F(TtyInput, MetaModes) {
  // Mode 0 strips the eighth bit: 0xE1 & 0x7F is 0x61. Mode 1 strips it too but turns it into the
  // meta modifier. Modes 2 and 3 keep the whole byte. 0x41 has no eighth bit and comes through
  // modes 0 and 1 unchanged.
  struct row {
    int mode;
    unsigned char byte;
    uint32_t code, modifiers;
  } rows[] = {{0, 0xE1, 0x61, 0}, {1, 0xE1, 0x61, meta_modifier}, {2, 0xE1, 0xE1, 0},
              {3, 0xE1, 0xE1, 0}, {1, 0x41, 0x41, 0},              {0, 0x41, 0x41, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.mode);
    set_test_tty_meta(rec, r.mode);
    type(std::string(1, char(r.byte)));
    EXPECT_EQ(gobble_input(), 1);
    std::vector<input_event> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, r.code);
    EXPECT_EQ(got[0].modifiers, r.modifiers);
  }
}

TEST_F(TtyInput, QuitCharacterDropsTheRestOfItsRead) {
  // An octal escape ends after three digits, so the 'b' is a character of its own. A hexadecimal
  // escape would have swallowed it.
  type("a\007b");
  // All three bytes count as read, although one event is queued: 'a' is stored, the 7 sets
  // quit-flag, and 'b' is thrown away with the rest of the read.
  EXPECT_EQ(gobble_input(), 3);
  EXPECT_EQ(Vquit_flag, Qt);
  EXPECT_EQ(codes(drain()), (std::vector<uint32_t>{'a'}));
  EXPECT_EQ(gobble_input(), 0);  // the b went with the read
}

TEST_F(TtyInput, FullRingReadsNothing) {
  for (int i = 0; i < KBD_BUFFER_SIZE - 1; i++) store(function_key, 1);
  type("x");
  // With no free slot the byte is left in the device, not read and lost. Once the ring is drained,
  // the same byte is read and counted.
  EXPECT_EQ(tty_read_avail_input(t, nullptr), 0);
  drain();
  EXPECT_EQ(tty_read_avail_input(t, nullptr), 1);
}

TEST_F(TtyInput, ALostDeviceDeletesItsTerminal) {
  close(pty.master);
  pty.master = -1;
  bool was_batch = noninteractive;
  // In batch mode a failed query of the device reads as no input, so the lost terminal would go
  // unnoticed. The flag is switched off for both calls and restored before the checks.
  noninteractive = false;
  EXPECT_EQ(tty_read_avail_input(t, nullptr), -2);
  // The direct call above reports the loss by returning -2 and nothing more. gobble_input acts on
  // that result and deletes the terminal, which clears its name, kills its frame and takes it off
  // the terminal list.
  gobble_input();
  noninteractive = was_batch;
  EXPECT_EQ(t->name, nullptr);
  EXPECT_FALSE(FRAME_LIVE_P(XFRAME(top)));
  for (terminal *p = terminal_list; p; p = p->next_terminal) EXPECT_NE(p, t);
}

TEST_F(TtyInput, LosingTheOnlyTerminalEndsTheProcessAsOnHangup) {
  close(pty.master);
  pty.master = -1;
  // The expected end is a fatal signal, so the scene is played in a child process. What the child
  // does to the terminal list is done to its own copy of memory and leaves the parent's terminals
  // alone.
  pid_t child = fork_flushed();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Makes the lost terminal the sole one, since with others left gobble_input would merely
    // delete it, as in the test above.
    terminal_list = t;
    t->next_terminal = nullptr;
    noninteractive = false;
    attempt_orderly_shutdown_on_fatal_signal = false;
    gobble_input();
    // Reached only if gobble_input returns. The child then ends normally, and the parent's
    // WIFSIGNALED check fails.
    _exit(0);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST_F(TtyInput, FailedByteCountReadsNothingInBatch) {
  // /dev/null opens without trouble but cannot tell how many bytes wait, so the byte count fails
  // on it. That failure means no input in batch mode and a lost terminal (-2) otherwise.
  int null_fd = open("/dev/null", O_RDONLY);
  tty *null_rec = make_test_tty(null_fd, 0);
  close(null_fd);
  t->display_info = null_rec;
  bool was_batch = noninteractive;
  noninteractive = true;
  EXPECT_EQ(tty_read_avail_input(t, nullptr), 0);
  noninteractive = false;
  EXPECT_EQ(tty_read_avail_input(t, nullptr), -2);
  noninteractive = was_batch;
  // The terminal gets its own record back before the substitute is freed; otherwise the deletion
  // in TearDown would reach freed memory.
  t->display_info = rec;
  free_test_tty(null_rec);
}

// ---- Keyboards --------------------------------------------------------------------

class Kboards : public Keyboard {};

TEST_F(Kboards, NewKeyboardDefaults) {
  kboard *kb = allocate_kboard(intern("x"));
  // A new keyboard goes to the head of the list, so the list head is the one just made.
  EXPECT_EQ(all_kboards, kb);
  EXPECT_EQ(repr(KVAR(kb, Vwindow_system)), "x");
  EXPECT_EQ(repr(KVAR(kb, Vinput_decode_map)), "(keymap)");
  // The local map is empty but reaches function-key-map as its parent.
  EXPECT_EQ(XCAR(KVAR(kb, Vlocal_function_key_map)), Qkeymap);
  // A keymap whose cdr is another keymap inherits from it. The comparison is by identity: the tail
  // is the shared function-key-map itself, not a copy, so later changes to that map are seen by
  // this keyboard too.
  EXPECT_EQ(XCDR(KVAR(kb, Vlocal_function_key_map)), Vfunction_key_map);
  EXPECT_FALSE(EQ(KVAR(kb, Vinput_decode_map), KVAR(initial_kboard, Vinput_decode_map)));
  EXPECT_EQ(KVAR(kb, Vlast_command), Qnil);
  delete_kboard(kb);
  for (kboard *p = all_kboards; p; p = p->next) EXPECT_NE(p, kb);
}

TEST_F(Kboards, PopRestoresTheSavedKeyboardWhileItsTerminalLives) {
  kboard *kb;
  terminal *t = other_terminal(&kb);
  // Saves the current keyboard and makes KB current. The pop restores the saved one because it
  // still exists, and it leaves single-keyboard mode as it finds it.
  push_kboard(kb);
  EXPECT_EQ(current_kboard, kb);
  single_kboard = true;
  pop_kboard();
  EXPECT_EQ(current_kboard, initial_kboard);
  EXPECT_TRUE(single_kboard);
  delete_terminal(t);
}

TEST_F(Kboards, PopOfADeletedKeyboardLeavesSingleKboardMode) {
  kboard *kb;
  terminal *t = other_terminal(&kb);
  current_kboard = kb;
  push_kboard(initial_kboard);  // saves KB
  single_kboard = true;
  // The saved keyboard disappears between the push and the pop. The pop must notice this instead
  // of making a freed keyboard current, and it also ends the lock, which would otherwise hold
  // input to a keyboard that nobody can type on.
  delete_terminal(t);
  pop_kboard();
  EXPECT_EQ(current_kboard, initial_kboard);
  EXPECT_FALSE(single_kboard);
}

TEST_F(Kboards, LockedKeyboardRefusesAnotherTerminal) {
  kboard *kb;
  terminal *t = other_terminal(&kb);
  lisp_object other = live_frame(true, t);
  ptrdiff_t count = specpdl_depth();
  // Locks the initial keyboard and leaves one entry on the binding stack that undoes the lock. The
  // count + 1 checks below rely on that single entry.
  temporarily_switch_to_single_kboard(XFRAME(selected_frame));
  EXPECT_TRUE(single_kboard);
  EXPECT_EQ(current_kboard, initial_kboard);
  EXPECT_TRUE(signals_matching([&] { temporarily_switch_to_single_kboard(XFRAME(other)); },
                               ("Terminal " + std::to_string(t->id) + " is locked, cannot read from it").c_str()));
  // The failed attempt changed nothing.
  EXPECT_TRUE(single_kboard);
  EXPECT_EQ(current_kboard, initial_kboard);
  // The refused switch added no entry. A stray one would later undo a lock that was never taken.
  EXPECT_EQ(specpdl_depth(), count + 1);
  temporarily_switch_to_single_kboard(nullptr);  // nested, same keyboard
  // Undoes just the nested switch, so the outer lock must still hold. Unwinding to COUNT
  // afterwards is what releases it.
  unbind_to(count + 1, Qnil);
  EXPECT_TRUE(single_kboard);
  unbind_to(count, Qnil);
  EXPECT_FALSE(single_kboard);
  // Unlocked, a frame's keyboard becomes current.
  temporarily_switch_to_single_kboard(XFRAME(other));
  EXPECT_EQ(current_kboard, kb);
  unbind_to(count, Qnil);
  // Deleting the terminal frees KB, so the current keyboard is put back first and cannot be left
  // pointing at freed memory.
  current_kboard = initial_kboard;
  delete_terminal(t);
}

TEST_F(Kboards, BindingInAnotherThreadOutlivesItsKeyboard) {
  kboard *kb;
  terminal *t = other_terminal(&kb);
  lisp_object other = live_frame(true, t);
  KVAR(initial_kboard, Vlast_command) = intern("before");
  KVAR(kb, Vlast_command) = intern("outer");
  // last-command has a separate value on each keyboard, and the selected frame decides which is
  // meant. With this frame selected, the thread's let binds the value that belongs to KB.
  selected_frame = other;
  // The two threads take turns through flags. The main thread yields until kbd-test-bound is set,
  // which shows that the binding is in force; the new thread then yields until kbd-test-go is set,
  // so it is still inside its let when the keyboard is deleted.
  std::string started = value_or_error("(progn (defvar kbd-test-go nil) (setq kbd-test-go nil)"
                 " (defvar kbd-test-bound nil) (setq kbd-test-bound nil) (defvar kbd-test-after nil)"
                 " (setq kbd-test-thread (make-thread (function (lambda () (let ((last-command 'in-thread))"
                 " (setq kbd-test-bound last-command) (while (null kbd-test-go) (thread-yield))"
                 " (setq kbd-test-after last-command))))))"
                 " (while (null kbd-test-bound) (thread-yield)))");
  EXPECT_EQ(started, "nil");
  // The thread has bound the variable on the other keyboard.
  EXPECT_EQ(value_or_error("kbd-test-bound"), "in-thread");
  EXPECT_EQ(KVAR(initial_kboard, Vlast_command), intern("before"));
  // Moves the selection off the terminal before it is deleted. From here on last-command means the
  // initial keyboard's value, "before", in either thread.
  selected_frame = saved_selected;
  delete_terminal(t);  // frees KB while the thread's binding refers to it
  // Likely in KB's memory: a stale binding would write into it.
  kboard *next = allocate_kboard(Qnil);
  EXPECT_EQ(value_or_error("(progn (setq kbd-test-go t) (thread-join kbd-test-thread) last-command)"), "before");
  // Its binding went with the keyboard: it leaks into no other keyboard.
  EXPECT_EQ(value_or_error("kbd-test-after"), "before");
  EXPECT_EQ(KVAR(initial_kboard, Vlast_command), intern("before"));
  // When the thread leaves its let, the old value "outer" has no keyboard to return to. Nil here
  // shows that it was not written into the new keyboard, which may lie at the same address.
  EXPECT_EQ(KVAR(next, Vlast_command), Qnil);
  KVAR(initial_kboard, Vlast_command) = Qnil;
  delete_kboard(next);
}

// ---- Timers -----------------------------------------------------------------------

std::vector<std::string> timers_seen;
// Takes the place of the Lisp timer handler. Slot 5 holds the test's name for the timer and slot 6
// an optional form to evaluate. It does not mark the timer as triggered, so a timer that runs once
// shows that timer_check sets that flag itself.
lisp_object record_timer(lisp_object timer) {
  timers_seen.push_back(repr(AREF(timer, 5)));
  lisp_object action = AREF(timer, 6);
  if (!NILP(action)) Feval(action, Qt);
  return Qnil;
}
TEST_SUBR(Srecord_timer, 1, record_timer);

class Timers : public Keyboard {
 protected:
  void SetUp() override {
    Keyboard::SetUp();
    saved_handler = Fsymbol_function(Qtimer_event_handler);
    Ffset(Qtimer_event_handler, subr_object(Srecord_timer));
    // The function called when idleness starts becomes an empty lambda, so that idle timers are
    // not re-armed behind a test's back. A test that needs re-arming installs its own.
    Ffset(Qinternal_timer_start_idle, Fcons(Qlambda, list1(Qnil)));
    timers_seen.clear();
    Vtimer_list = Vtimer_idle_list = Qnil;
    timer_stop_idle();
  }
  void TearDown() override {
    Ffset(Qtimer_event_handler, saved_handler);
    Vtimer_list = Vtimer_idle_list = Qnil;
    timer_stop_idle();
    Keyboard::TearDown();
  }
  // A timer vector named NAME due SECONDS from now (an absolute time), or
  // after SECONDS of idleness when IDLE; ACTION is evaluated when it runs.
  static lisp_object timer(const char *name, double seconds, bool idle = false, lisp_object action = Qnil) {
    // An idle timer holds a length of time counted from zero, while an ordinary one holds a point
    // in time counted from now.
    struct timespec base = idle ? timespec{0, 0} : current_timespec();
    struct timespec due = seconds >= 0 ? timespec_add(base, dtotimespec(seconds))
                                       : timespec_sub(base, dtotimespec(-seconds));
    // The list form of a time is high, low, microseconds and picoseconds, with seconds = high *
    // 65536 + low. An idle time of 70000 seconds gives (1 4464 0 0). The first three go to slots 1
    // to 3, but the picoseconds go to slot 8.
    lisp_object l = Ftime_convert(make_lisp_time(due), Qlist);
    lisp_object v = make_nil_vector(10);
    ASET(v, 1, Fnth(make_fixnum(0), l));
    ASET(v, 2, Fnth(make_fixnum(1), l));
    ASET(v, 3, Fnth(make_fixnum(2), l));
    ASET(v, 8, Fnth(make_fixnum(3), l));
    ASET(v, 5, intern(name));
    ASET(v, 6, action);
    return v;
  }
  lisp_object saved_handler;
};

TEST_F(Timers, MalformedTimersAreSkipped) {
  // Each entry breaks one rule: nine slots instead of ten, a float as the low part, a triggered
  // flag already set, a symbol as the microseconds, and a number in place of a vector. All the
  // timer vectors are overdue, so only the validity check keeps the bad ones from running.
  lisp_object short_one = Fmake_vector(make_fixnum(9), Qnil);
  lisp_object float_low = timer("float-low", -5);
  ASET(float_low, 2, make_float(1.0));
  lisp_object triggered = timer("triggered", -5);
  ASET(triggered, 0, Qt);
  lisp_object bad_usec = timer("bad-usec", -5);
  ASET(bad_usec, 3, intern("x"));
  lisp_object entries[] = {short_one, float_low, triggered, bad_usec, make_fixnum(4), timer("good", -1)};
  Vtimer_list = Flist(6, entries);
  struct timespec next = timer_check();
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"good"}));
  EXPECT_EQ(next.tv_nsec, -1);  // nothing valid is left to wait for
}

TEST_F(Timers, RipeTimersRunOnceMostOverdueFirst) {
  lisp_object later = timer("later", 3600);
  // The list is kept in order of due time by the Lisp timer code.
  Vtimer_list = list3(timer("late-by-10", -10), timer("late-by-1", -1), later);
  Vtimer_idle_list = list1(timer("idle", 0, true));  // not idle: never looked at
  struct timespec next = timer_check();
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"late-by-10", "late-by-1"}));
  // The rest is the wait for the timer an hour away.
  EXPECT_GT(next.tv_sec, 3500);
  // A little under an hour is left, because the due time was fixed when the timer was made, before
  // the other two ran.
  EXPECT_LE(next.tv_sec, 3600);
  timers_seen.clear();
  timer_check();
  EXPECT_TRUE(timers_seen.empty());  // each ran once; their flags are set
}

TEST_F(Timers, ATimerAddedByATimerWaitsForTheNextCheck) {
  lisp_object added = timer("added", -100);
  Fset(intern("kbd-test-added"), added);
  // Its action is (setq timer-list (cons kbd-test-added timer-list)). The added timer is 100
  // seconds overdue, far more than the adder's one. Had the running check read the list again, it
  // would have run the new timer at once.
  lisp_object adder = timer("adder", -1, false,
                            list3(intern("setq"), intern("timer-list"),
                                  list3(intern("cons"), intern("kbd-test-added"), intern("timer-list"))));
  Vtimer_list = list1(adder);
  timer_check();
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"adder"}));
  timer_check();
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"adder", "added"}));
}

TEST_F(Timers, NoTimersGiveTheInvalidTime) {
  EXPECT_EQ(timer_check().tv_nsec, -1);
  Vtimer_idle_list = list1(timer("idle", 5, true));
  // The idle timer is in the list, yet there is nothing to wait for until idleness begins. After
  // timer_start_idle the same timer gives a wait of at most 5 seconds.
  EXPECT_EQ(timer_check().tv_nsec, -1);  // idle timers count only while idle
  timer_start_idle();
  struct timespec next = timer_check();
  EXPECT_GE(next.tv_nsec, 0);
  EXPECT_LE(next.tv_sec, 5);
}

TEST_F(Timers, IdleTimerOfZeroRunsOncePerIdlePeriod) {
  lisp_object idle = timer("idle-0", 0, true);
  Vtimer_idle_list = list1(idle);
  // Idleness now starts with (aset TIMER 0 nil), which clears the triggered flag and so allows the
  // timer one more run. Without it the second idle period below would show no run.
  Ffset(Qinternal_timer_start_idle,
        Fcons(Qlambda, list2(Qnil, list4(intern("aset"), list2(Qquote, idle), make_fixnum(0), Qnil))));
  timer_check();
  EXPECT_TRUE(timers_seen.empty());  // not idle yet
  EXPECT_EQ(Fcurrent_idle_time(), Qnil);
  timer_start_idle();
  EXPECT_TRUE(CONSP(Fcurrent_idle_time()));
  timer_check();
  timer_check();
  // Starting idleness twice must not call the re-arming function again. If it did, the next check
  // would run the timer a second time in the same period.
  timer_start_idle();  // already idle: the same period
  timer_check();
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"idle-0"}));
  timer_stop_idle();
  EXPECT_EQ(Fcurrent_idle_time(), Qnil);
  timer_start_idle();
  timer_check();
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"idle-0", "idle-0"}));
}

TEST_F(Timers, TheMoreOverdueOfTheTwoListsRunsFirst) {
  // An idle timer is overdue by idle_for - idle_due, which is set against ordinary_late. That is 1
  // against 10, so the ordinary one goes first; 100 against 10, so the idle one does; 100 - 95 = 5
  // against 10, ordinary again. In the last row 200 seconds of idleness are needed and only 100
  // have passed, so the idle timer does not run.
  struct row {
    double idle_for, idle_due, ordinary_late;
    std::vector<std::string> order;
  } rows[] = {{1, 0, 10, {"ordinary", "idle"}},
              {100, 0, 10, {"idle", "ordinary"}},
              {100, 95, 10, {"ordinary", "idle"}},
              {100, 200, 10, {"ordinary"}}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.idle_for);
    timers_seen.clear();
    timer_stop_idle();
    timer_start_idle();
    // Pretends that idleness began in the past. This has to follow timer_start_idle, which records
    // the present moment as the start.
    timer_idleness_start_time = timespec_sub(current_timespec(), dtotimespec(r.idle_for));
    Vtimer_idle_list = list1(timer("idle", r.idle_due, true));
    Vtimer_list = list1(timer("ordinary", -r.ordinary_late));
    timer_check();
    EXPECT_EQ(timers_seen, r.order);
  }
}

TEST_F(Timers, PendingFuncallsRunAndTheirErrorsAreCaught) {
  // The first call signals an error and the second sets a variable. Seeing the variable set shows
  // that a failing call does not stop the ones queued behind it, and the list must be empty
  // afterwards so that nothing is called twice.
  pending_funcalls = list2(list2(intern("error"), build_string("queued call fails")),
                           list3(intern("set"), intern("kbd-test-called"), Qt));
  Fset(intern("kbd-test-called"), Qnil);
  EXPECT_EQ(error_from([] { timer_check(); }), Qnil);
  EXPECT_EQ(Fsymbol_value(intern("kbd-test-called")), Qt);
  EXPECT_EQ(pending_funcalls, Qnil);
}

TEST_F(Timers, InputPendingPWithCheckTimersRunsADueTimer) {
  Vtimer_list = list1(timer("due", -1));
  EXPECT_EQ(Finput_pending_p(Qnil), Qnil);
  EXPECT_TRUE(timers_seen.empty());
  // A timer that runs is not input, so the result stays nil even with timers checked. The counter
  // is how native code can tell that Lisp ran during the call.
  unsigned before = timers_run;
  EXPECT_EQ(Finput_pending_p(Qt), Qnil);
  EXPECT_EQ(timers_seen, (std::vector<std::string>{"due"}));
  EXPECT_EQ(timers_run, before + 1);
}

// ---- Polling ----------------------------------------------------------------------

TEST_F(Keyboard, ChangedPollingPeriodReplacesTheTimerAtTheNextStart) {
  ASSERT_NE(poll_timer, nullptr);
  lisp_object saved = Vpolling_period;
  struct timespec old_interval = poll_timer->interval;
  EXPECT_EQ(old_interval.tv_sec, 2);
  Vpolling_period = make_float(0.5);
  EXPECT_EQ(poll_timer->interval.tv_sec, 2);  // nothing until polling restarts
  // Stopping raises the suppression count and starting lowers it again, so the pair leaves the
  // count as it was. The new period is noticed in start_polling, which then replaces the timer:
  // 0.5 seconds become 0 s and 500000000 ns.
  stop_polling();
  start_polling();
  EXPECT_EQ(poll_timer->interval.tv_sec, 0);
  EXPECT_EQ(poll_timer->interval.tv_nsec, 500000000);
  atimer *same = poll_timer;
  stop_polling();
  start_polling();
  EXPECT_EQ(poll_timer, same);  // an unchanged period keeps the timer
  Vpolling_period = saved;
  // Restoring the variable is not enough. Without another restart the timer would go on at half a
  // second for the tests that follow.
  stop_polling();
  start_polling();
  EXPECT_EQ(poll_timer->interval.tv_sec, 2);
}

// A long native loop asks for the terminals to be read at most every
// twentieth of a second, and never while polling is suppressed.
TEST_F(Keyboard, BusyLoopsAskForInputAtMostEveryTwentiethOfASecond) {
  int saved = poll_suppress_count;
  // Polling must count as enabled, or the requests below would be ignored whatever the time. The
  // old count is put back at the end.
  poll_suppress_count = 0;
  struct timespec start = current_timespec();
  auto since = [&start] {
    struct timespec d = timespec_sub(current_timespec(), start);
    return double(d.tv_sec) + double(d.tv_nsec) / 1e9;
  };
  pending_signals = false;
  poll_input_while_busy();
  EXPECT_TRUE(pending_signals);  // the first request since start-up
  pending_signals = false;
  poll_input_while_busy();
  // Asked again within the twentieth: nothing (unless the machine was slow).
  if (since() < 0.04) EXPECT_FALSE(pending_signals);
  while (since() < 0.06) usleep(5000);
  poll_suppress_count = 1;
  // More than a twentieth has passed, so suppression alone explains the refusal. The next call
  // succeeds at once, which shows that a suppressed call does not restart the interval.
  poll_input_while_busy();
  EXPECT_FALSE(pending_signals);
  poll_suppress_count = 0;
  poll_input_while_busy();
  EXPECT_TRUE(pending_signals);
  pending_signals = false;
  poll_suppress_count = saved;
}

TEST_F(Keyboard, SetPollSuppressCount) {
  int saved = poll_suppress_count;
  struct row {
    int from, to;
  } rows[] = {{0, 0}, {0, 3}, {2, 0}, {2, 3}, {1, 0}, {3, 3}};
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
    // The starting count is assigned directly, so that each row begins at its own value whatever
    // the row before left. The rows go up, down and nowhere, with zero at either end.
    poll_suppress_count = r.from;
    set_poll_suppress_count(r.to);
    EXPECT_EQ(poll_suppress_count, r.to);
    EXPECT_NE(poll_timer, nullptr);
  }
  poll_suppress_count = saved;
}

TEST_F(Keyboard, BindPollingPeriod) {
  lisp_object saved = Vpolling_period;
  struct row {
    lisp_object period;
    int seconds;
    lisp_object bound;
  } rows[] = {{make_float(2.0), 10, make_fixnum(10)}, {make_fixnum(30), 10, make_fixnum(30)},
              {make_fixnum(5), 10, make_fixnum(10)},  {make_float(12.5), 10, make_float(12.5)},
              {intern("never"), 10, intern("never")}};
  for (const row &r : rows) {
    SCOPED_TRACE(repr(r.period));
    Vpolling_period = r.period;
    int suppress = poll_suppress_count;
    ptrdiff_t count = specpdl_depth();
    // The period can be raised but not lowered: 2.0 and 5 become 10, while 30 and 12.5 stay, the
    // latter still a float. A value that is not a number is left alone. The suppression count must
    // come out unchanged as well.
    bind_polling_period(r.seconds);
    EXPECT_EQ(Fequal(Vpolling_period, r.bound), Qt);
    EXPECT_EQ(FIXNUMP(Vpolling_period), FIXNUMP(r.bound));
    EXPECT_EQ(poll_suppress_count, suppress);
    unbind_to(count, Qnil);
    EXPECT_EQ(Vpolling_period, r.period);
    run_all_atimers();
  }
  Vpolling_period = saved;
  stop_polling();
  start_polling();
}

TEST_F(Keyboard, ThrowRestoresSuppressCountAndInputBlocking) {
  // The body below stops polling twice and blocks input once, then throws without undoing any of
  // it. The catch has to bring both counters back to the values they had on entry, or input would
  // stay blocked after each such throw.
  int suppress = poll_suppress_count, blocked = interrupt_input_blocked;
  lisp_object tag = make_test_symbol("polling-tag");
  lisp_object v = internal_catch(
      tag,
      [](lisp_object tag) {
        stop_polling();
        stop_polling();
        block_input();
        Fthrow(tag, make_fixnum(1));
        return Qnil;
      },
      tag);
  EXPECT_EQ(v, make_fixnum(1));
  EXPECT_EQ(poll_suppress_count, suppress);
  EXPECT_EQ(interrupt_input_blocked, blocked);
}

// Event symbols made from a table index: the plain symbol once per index,
// kept in the cache, with the kind and the modifiers applied.
TEST(EventSymbols, ModifyEventSymbol) {
  ensure_lisp_world();
  // The null entry at index 1 tests the fallback for a key without a name: the symbol is then made
  // from the index itself, "key-1".
  static const char *const names[] = {"keymap-test-zero", nullptr, "keymap-test-two"};
  // A nil cache becomes a vector; a cons one is an alist.
  lisp_object vector_cache = Qnil, kind = intern("keymap-test-kind");
  lisp_object alist_cache = list1(Fcons(make_fixnum(99), intern("keymap-test-other")));
  // With a stem the names count from one, so index 0 gives "-1" and index 2 gives "-3". The click
  // modifier adds no prefix, whereas down, double and shift each add theirs.
  lisp_object stem = build_string("keymap-test-button");
  // Each row: index, modifiers, name source, and the symbol made.
  struct row {
    ptrdiff_t index;
    int modifiers;
    bool from_stem;
    const char *symbol;
  } rows[] = {{0, 0, false, "keymap-test-zero"},
              {2, ctrl_modifier | meta_modifier, false, "C-M-keymap-test-two"},
              {1, 0, false, "key-1"},
              {0, down_modifier, true, "down-keymap-test-button-1"},
              {2, click_modifier, true, "keymap-test-button-3"},
              {2, double_modifier | shift_modifier, true, "S-double-keymap-test-button-3"}};
  for (const row &r : rows) {
    lisp_object *cache = r.from_stem ? &alist_cache : &vector_cache;
    lisp_object made = modify_event_symbol(r.index, r.modifiers, kind, r.from_stem ? stem : Qnil, names, cache, 3);
    EXPECT_EQ(repr(made), r.symbol) << r.symbol;
    EXPECT_TRUE(EQ(Fget(made, Qevent_kind), kind)) << r.symbol;
  }
  // The plain symbols stay in the caches: a vector of the table's size, an alist.
  ASSERT_TRUE(VECTORP(vector_cache));
  EXPECT_EQ(ASIZE(vector_cache), 3);
  EXPECT_EQ(repr(AREF(vector_cache, 2)), "keymap-test-two");
  // New entries go in front, and index 2, used twice with different modifiers, has one entry. The
  // cache holds just plain symbols; modified ones are derived from them.
  EXPECT_EQ(repr(alist_cache), "((2 . keymap-test-button-3) (0 . keymap-test-button-1) (99 . keymap-test-other))");
  // Indices at or beyond the table size, or below zero, give nil before either the table or the
  // cache is read.
  EXPECT_TRUE(NILP(modify_event_symbol(3, 0, kind, Qnil, names, &vector_cache, 3)));
  EXPECT_TRUE(NILP(modify_event_symbol(-1, 0, kind, Qnil, names, &vector_cache, 3)));
  // A cache of the wrong size is replaced.
  lisp_object small = make_vector(1, Qnil);
  EXPECT_EQ(repr(modify_event_symbol(2, 0, kind, Qnil, names, &small, 3)), "keymap-test-two");
  EXPECT_EQ(ASIZE(small), 3);
}

// ---- Safe hook running and help echo ------------------------------------------------

class SafeHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    // Each function conses its mark onto kt-log before it does anything else, so that a failing
    // one is seen to have run. The newest mark is first. kt-inhibit logs the value of inhibit-quit
    // that it sees during the run.
    eval_text(
        "(progn (defvar kt-log nil)"
        "  (defalias 'kt-ok1 #'(lambda () (setq kt-log (cons 'ok1 kt-log))))"
        "  (defalias 'kt-ok2 #'(lambda () (setq kt-log (cons 'ok2 kt-log))))"
        "  (defalias 'kt-fail #'(lambda () (setq kt-log (cons 'fail kt-log)) (signal (quote error) (list \"boom\"))))"
        "  (defalias 'kt-quit #'(lambda () (setq kt-log (cons 'quit kt-log)) (signal 'quit nil)))"
        "  (defalias 'kt-inhibit #'(lambda () (setq kt-log (cons inhibit-quit kt-log)))))",
        false);
  }
  void SetUp() override { eval_text("(setq kt-log nil)", false); }
};

// Each row sets the hook up (in a temporary buffer, where a local value may
// be made), runs it, and reads back what ran, the hook's local and default
// values, and the error report.
TEST_F(SafeHooks, FailingFunctionsAreReportedAndRemoved) {
  // RAN lists the marks in running order, LOCAL and GLOBAL are the hook's values afterwards, with
  // "void" for an unbound variable, and REPORT is the exact text on standard error. A t inside a
  // local value means that the default value's functions run as well.
  struct {
    const char *name, *setup;
    const char *ran, *local, *global, *report;
  } rows[] = {
      {"kt-hook-list", "(set-default 'kt-hook-list '(kt-ok1 kt-fail kt-ok2))", "(ok1 fail ok2)", "(kt-ok1 kt-ok2)",
       "(kt-ok1 kt-ok2)", "Error in kt-hook-list (kt-fail): (error \"boom\")\n"},
      // Missing from the local value: every occurrence leaves the default
      // value; the walk already under way reaches the second one too.
      {"kt-hook-global",
       "(progn (set-default 'kt-hook-global '(kt-fail kt-ok1 kt-fail))"
       "  (set (make-local-variable 'kt-hook-global) '(kt-ok2 t)))",
       "(ok2 fail ok1 fail)", "(kt-ok2 t)", "(kt-ok1)",
       "Error in kt-hook-global (kt-fail): (error \"boom\")\nError in kt-hook-global (kt-fail): (error \"boom\")\n"},
      {"kt-hook-local",
       "(progn (set-default 'kt-hook-local '(kt-ok1))"
       "  (set (make-local-variable 'kt-hook-local) '(kt-fail t)))",
       "(fail ok1)", "(t)", "(kt-ok1)", "Error in kt-hook-local (kt-fail): (error \"boom\")\n"},
      // A single function, not a list: run once, nothing to remove it from.
      {"kt-hook-single", "(set-default 'kt-hook-single 'kt-fail)", "(fail)", "kt-fail", "kt-fail",
       "Error in kt-hook-single (kt-fail): (error \"boom\")\n"},
      // Every condition is caught, quit included.
      {"kt-hook-quit", "(set-default 'kt-hook-quit '(kt-quit kt-ok1))", "(quit ok1)", "(kt-ok1)", "(kt-ok1)",
       "Error in kt-hook-quit (kt-quit): (quit)\n"},
      {"kt-hook-inhibit", "(set-default 'kt-hook-inhibit '(kt-inhibit))", "(t)", "(kt-inhibit)", "(kt-inhibit)", ""},
      {"kt-hook-void", "(makunbound 'kt-hook-void)", "nil", "void", "void", ""},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    eval_text("(setq kt-log nil)", false);
    ptrdiff_t count = specpdl_depth();
    // The way back is recorded before the buffer changes, so that unbind_to also returns to the
    // old buffer.
    record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
    Fset_buffer(Fget_buffer_create(build_string(" *kt-hooks*"), Qnil));
    eval_text(r.setup, false);
    lisp_object hook = intern(r.name);
    // Bound to nil here so that the t logged by kt-inhibit can only come from safe_run_hooks. The
    // check after the run then shows that its binding has ended.
    specbind(Qinhibit_quit, Qnil);
    testing::internal::CaptureStderr();
    safe_run_hooks(hook);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, r.report);
    EXPECT_TRUE(NILP(Vinhibit_quit));
    EXPECT_EQ(repr(Fnreverse(eval_text("kt-log", false))), r.ran);
    lisp_object local = find_symbol_value(hook);
    EXPECT_EQ(BASE_EQ(local, Qunbound) ? "void" : repr(local), r.local);
    // Asking for the default value of a void variable would signal an error, so boundness is
    // tested first.
    lisp_object global = NILP(Fdefault_boundp(hook)) ? Qunbound : Fdefault_value(hook);
    EXPECT_EQ(BASE_EQ(global, Qunbound) ? "void" : repr(global), r.global);
    Fkill_local_variable(hook);
    unbind_to(count, Qnil);
  }
}

TEST_F(SafeHooks, TwoArgumentsReachEveryFunction) {
  eval_text("(setq kt-hook-two (list #'(lambda (a b) (setq kt-log (cons (list a b) kt-log))) #'(lambda (a) a)"
            "                         #'(lambda (a b) (setq kt-log (cons (+ a b) kt-log)))))",
            false);
  testing::internal::CaptureStderr();
  safe_run_hooks_2(intern("kt-hook-two"), make_fixnum(1), make_fixnum(2));
  std::string said = testing::internal::GetCapturedStderr();
  // The log is newest first: the third function's 1 + 2 = 3 stands before the first one's (1 2).
  // The third ran although the second had failed before it.
  EXPECT_EQ(repr(eval_text("kt-log", false)), "(3 (1 2))");
  // The one taking a single argument failed and went.
  EXPECT_NE(said.find("(wrong-number-of-arguments"), std::string::npos) << said;
  EXPECT_EQ(XFIXNUM(Flength(eval_text("kt-hook-two", false))), 2);
}

TEST_F(SafeHooks, NoHookRunsOnceHooksAreDisabled) {
  eval_text("(setq kt-hook-off '(kt-ok1))", false);
  lisp_object saved = Vrun_hooks;
  Vrun_hooks = Qnil;
  safe_run_hooks(intern("kt-hook-off"));
  Vrun_hooks = saved;
  EXPECT_TRUE(NILP(eval_text("kt-log", false)));
}

// In a buffer with long-line optimisations the functions see only the large
// region around point, and cannot widen it; the narrowing ends with the run.
TEST_F(SafeHooks, MaybeNarrowedAroundPointOnlyWithLongLines) {
  // The function widens before it looks, so the limits it logs show whether the narrowing is
  // locked. A plain narrowing would give (1 101) in both rows.
  eval_text("(setq kt-hook-narrow (list #'(lambda () (widen)"
            "  (setq kt-log (cons (list (point-min) (point-max)) kt-log)))))",
            false);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  // A region of 20 characters around point 50 runs from 40 to 60. The buffer holds 100 characters,
  // so its full range is 1 to 101.
  specbind(intern("long-line-optimizations-region-size"), make_fixnum(20));
  specbind(intern("long-line-optimizations-bol-search-limit"), make_fixnum(0));  // no line start to look for
  Fset_buffer(Fget_buffer_create(build_string(" *kt-narrow*"), Qnil));
  eval_text("(progn (erase-buffer) (insert (make-string 100 97)) (goto-char 50))", false);
  struct {
    bool long_lines;
    const char *seen;
  } rows[] = {{false, "((1 101))"}, {true, "((40 60))"}};
  for (auto &r : rows) {
    eval_text("(setq kt-log nil)", false);
    current_buffer->long_line_optimizations = r.long_lines;
    safe_run_hooks_maybe_narrowed(intern("kt-hook-narrow"), Qnil);
    EXPECT_EQ(repr(eval_text("kt-log", false)), r.seen);
    EXPECT_EQ(BEGV, 1);
    EXPECT_EQ(ZV, 101);
    EXPECT_EQ(PT, 50);
  }
  current_buffer->long_line_optimizations = false;
  unbind_to(count, Qnil);
}

// show-help-function records what it is given; substitute-command-keys
// marks what went through it.
TEST_F(SafeHooks, ShowHelpEcho) {
  eval_text("(progn (setq kt-shown nil) (setq show-help-function #'(lambda (h) (setq kt-shown (cons h kt-shown))))"
            "  (defalias 'kt-saved-subst (symbol-function 'substitute-command-keys))"
            "  (defalias 'substitute-command-keys #'(lambda (h) (and h (concat \"<\" h \">\")))))",
            false);
  // A form or function is evaluated first, and a function receives the window, the object and the
  // position. Without a string or nil as the result, show-help-function is not called. The
  // inhibiting property counts at the start of the string: on "aw" alone it does not prevent
  // substitution, so "<raw>" is shown.
  struct {
    const char *help;  // a form giving the help value
    const char *shown; // what show-help-function got, or "none"
    bool showing;
  } rows[] = {
      {"\"tip\"", "\"<tip>\"", true},
      {"nil", "nil", false},
      {"(propertize \"raw\" 'help-echo-inhibit-substitution t)", "\"raw\"", true},
      {"(propertize \"raw\" 'help-echo-inhibit-substitution t 'face 'bold)", "\"raw\"", true},
      {"(concat (propertize \"r\" 'x 1) (propertize \"aw\" 'help-echo-inhibit-substitution t))", "\"<raw>\"", true},
      {"#'(lambda (w o p) (format \"%s %s %s\" (windowp w) o p))", "\"<t obj 7>\"", true},
      {"'(concat \"fr\" \"om a form\")", "\"<from a form>\"", true},
      {"#'(lambda (_w _o _p) 42)", "none", true},
      {"#'(lambda (_w _o _p) (signal (quote error) (list \"bad\")))", "none", true},
      {"'(car 5)", "none", true},
  };
  bool saved_batch = noninteractive;
  noninteractive = true;
  for (auto &r : rows) {
    SCOPED_TRACE(r.help);
    // The symbol is a marker. Each call conses onto it, so a cons afterwards means that the
    // function was called, even with nil, and the bare symbol means that it was not.
    eval_text("(setq kt-shown 'none)", false);
    help_echo_showing_p = true;  // a help value that yields no string leaves it alone
    lisp_object help = eval_text(r.help, true);
    testing::internal::CaptureStderr();
    show_help_echo(help, selected_window, intern("obj"), make_fixnum(7));
    testing::internal::GetCapturedStderr();
    lisp_object shown = eval_text("kt-shown", false);
    EXPECT_EQ(std::string(CONSP(shown) ? repr(XCAR(shown)) : repr(shown)), r.shown);
    EXPECT_EQ(help_echo_showing_p, r.showing);
  }
  // Interactively a help string goes through mouse-fixup-help-message
  // first; a result that is not a string shows nothing.
  noninteractive = false;
  // The fixup runs before the substitution, so "tip" becomes "tip!" and then "<tip!>". For "odd"
  // it returns a number, and neither the text nor the showing flag changes.
  eval_text("(defalias 'mouse-fixup-help-message #'(lambda (h) (if (equal h \"odd\") 5 (concat h \"!\"))))", false);
  for (const char *text : {"tip", "odd"}) {
    eval_text("(setq kt-shown nil)", false);
    help_echo_showing_p = false;
    show_help_echo(build_string(text), Qnil, Qnil, Qnil);
    EXPECT_EQ(repr(eval_text("kt-shown", false)), text[0] == 't' ? "(\"<tip!>\")" : "nil");
    EXPECT_EQ(help_echo_showing_p, text[0] == 't');
  }
  eval_text("(fmakunbound 'mouse-fixup-help-message)", false);
  noninteractive = saved_batch;
  // These definitions belong to the Lisp world that all tests share, so the real function must be
  // put back.
  eval_text("(progn (defalias 'substitute-command-keys (symbol-function 'kt-saved-subst))"
            "  (setq show-help-function nil))",
            false);
  help_echo_showing_p = false;
}

TEST_F(SafeHooks, HelpEvents) {
  input_event e;
  while (kbd_buffer_fetch(&e)) {}
  lisp_object help = build_string("help"), obj = build_string("object");
  // The event has no fields of its own for help, so others are borrowed: the help is in y, the
  // window in x, the object in arg and the position, 12, in the timestamp. Without a window x
  // holds the frame. The plain store function leaves x and arg nil.
  gen_help_event(help, selected_frame, selected_window, obj, 12);
  gen_help_event(help, selected_frame, Qnil, Qnil, 0);
  kbd_buffer_store_help_event(selected_frame, help);
  std::vector<input_event> got;
  while (kbd_buffer_fetch(&e)) got.push_back(e);
  ASSERT_EQ(got.size(), 3u);
  for (const input_event &g : got) {
    EXPECT_EQ(g.kind, help_echo);
    EXPECT_TRUE(EQ(g.frame_or_window, selected_frame));
    EXPECT_TRUE(EQ(g.y, help));
  }
  EXPECT_TRUE(EQ(got[0].x, selected_window));
  EXPECT_TRUE(EQ(got[0].arg, obj));
  EXPECT_EQ(got[0].timestamp, 12u);
  EXPECT_TRUE(EQ(got[1].x, selected_frame));
  EXPECT_TRUE(NILP(got[2].x) && NILP(got[2].arg));
  EXPECT_EQ(got[2].timestamp, 0u);
}

TEST(UserError, MessageIsNotAFormat) {
  ensure_lisp_world();
  // The percent signs must come through untouched. Treated as a format, the text would ask for two
  // arguments that were never passed.
  lisp_object err = error_from([] { user_error("50%s done %d"); });
  EXPECT_EQ(repr(err), "(user-error \"50%s done %d\")");
}

}  // namespace
