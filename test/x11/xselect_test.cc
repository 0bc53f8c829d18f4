// Conversions between Lisp values and X property data, with a display of the
// private server of test/x11/with-xvfb for the atoms: property data of every
// type, format and byte count to Lisp (reading only what the byte count
// holds), Lisp values to property data by the table of forms, local values
// cleaned, the items a window-property list may hold, and atoms to symbols
// and back.  Then the selection events of the input ring: deferred while
// requests may not be served and handled after the release, and taken out
// of the ring when their display goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "alloc.h"
#include "eval.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "keyboard.h"
#include "lread.h"
#include "rerid.h"
#include "timespec.h"
#include "x_frame.h"
#include "xselect.h"
#include "xterm-display.h"

namespace {

lisp_object read_lisp(const std::string &text) { return Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil)); }

// The printed value, with the text property of a string shown after it.
std::string shown(lisp_object v) {
  std::string s = repr(v);
  if (STRINGP(v) && SCHARS(v) > 0) s += " " + repr(Fget_text_property(make_fixnum(0), Qforeign_selection, v));
  return s;
}

class XConversions : public XTerminalTest {
 protected:
  // SIZE bytes of BYTES converted as TYPE in FORMAT, from a heap copy of exactly that size.
  std::string convert(std::vector<unsigned char> bytes, Atom type, int format) {
    auto *exact = static_cast<unsigned char *>(malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) memcpy(exact, bytes.data(), bytes.size());
    lisp_object v = Qnil;
    lisp_object err = error_from([&] { v = selection_data_to_lisp_data(dpyinfo, exact, ptrdiff_t(bytes.size()), type, format); });
    free(exact);
    return NILP(err) ? shown(v) : "error " + repr(err);
  }
};

std::vector<unsigned char> u32s(std::initializer_list<uint32_t> items) {
  std::vector<unsigned char> b(items.size() * 4);
  size_t i = 0;
  for (uint32_t v : items) memcpy(&b[4 * i++], &v, 4);
  return b;
}
std::vector<unsigned char> u16s(std::initializer_list<uint16_t> items) {
  std::vector<unsigned char> b(items.size() * 2);
  size_t i = 0;
  for (uint16_t v : items) memcpy(&b[2 * i++], &v, 2);
  return b;
}

TEST_F(XConversions, PropertyDataToLispByTypeAndFormat) {
  Atom rerid_x = XInternAtom(dpyinfo->display, "RERID_CONVERTED", False);
  std::vector<unsigned char> abc = {'a', 'b', 'c'};
  struct {
    std::vector<unsigned char> bytes;
    Atom type;
    int format;
    std::string result;
  } cases[] = {
      {abc, dpyinfo->atom_null, 8, "NULL"},
      {{}, dpyinfo->atom_null, 32, "NULL"},
      {abc, XA_STRING, 8, "\"abc\" STRING"},
      {abc, dpyinfo->atom_compound_text, 8, "\"abc\" COMPOUND_TEXT"},
      {abc, dpyinfo->atom_utf8_string, 8, "\"abc\" UTF8_STRING"},
      {abc, dpyinfo->atom_text, 8, "\"abc\" STRING"},
      {{}, XA_STRING, 8, "\"\""},
      {u32s({XA_PRIMARY}), XA_ATOM, 32, "PRIMARY"},
      {u32s({XA_PRIMARY, XA_SECONDARY}), XA_ATOM, 32, "[PRIMARY SECONDARY]"},
      {u32s({XA_PRIMARY, XA_SECONDARY}), dpyinfo->atom_atom_pair, 32, "[PRIMARY SECONDARY]"},
      {u32s({uint32_t(dpyinfo->atom_clipboard), uint32_t(rerid_x)}), XA_ATOM, 32, "[CLIPBOARD RERID_CONVERTED]"},
      {u32s({0}), XA_ATOM, 32, "nil"},
      {u32s({0x1fffffff}), XA_ATOM, 32, "nil"},  // no such atom: the server's error is caught
      {u32s({0xffffffff}), XA_INTEGER, 32, "-1"},
      {u32s({0xffffffff}), XA_CARDINAL, 32, "4294967295"},
      {u16s({0xffff}), XA_INTEGER, 16, "-1"},
      {u16s({0xffff}), XA_CARDINAL, 16, "65535"},
      {u16s({1, 0xffff, 3}), XA_INTEGER, 16, "[1 -1 3]"},
      {u16s({1, 0xffff, 3}), XA_CARDINAL, 16, "[1 65535 3]"},
      {u32s({1, 0x80000000}), XA_INTEGER, 32, "[1 -2147483648]"},
      {u32s({1, 0x80000000}), XA_CARDINAL, 32, "[1 2147483648]"},
      {{1, 0, 0, 0, 2, 0}, XA_CARDINAL, 32, "[1]"},  // whole items only
      {{1, 0, 2}, XA_CARDINAL, 16, "[1]"},
      {{1, 0, 0}, XA_ATOM, 32, "[]"},
  };
  for (auto &c : cases) EXPECT_EQ(convert(c.bytes, c.type, c.format), c.result) << c.result;
}

// Every type, format and count of bytes: only the bytes within the count
// are read (a sanitizer build sees any read past the exact heap copy), so
// what lies beyond them changes nothing.
TEST_F(XConversions, OnlyTheGivenBytesAreRead) {
  Atom types[] = {XA_STRING,           XA_ATOM, XA_INTEGER, XA_CARDINAL, dpyinfo->atom_null, dpyinfo->atom_atom_pair,
                  dpyinfo->atom_utf8_string, dpyinfo->atom_compound_text, XA_WINDOW};
  int formats[] = {0, 8, 16, 32, 7, 64};
  for (Atom type : types)
    for (int format : formats)
      for (size_t n = 0; n <= 9; n++) {
        std::vector<unsigned char> zeros(n + 8, 0), ones(n + 8, 0xff);
        for (size_t i = 0; i < n; i++) zeros[i] = ones[i] = (unsigned char)(i == 0 ? 1 : i == 4 ? 2 : 0);
        std::string exact = convert(std::vector<unsigned char>(zeros.begin(), zeros.begin() + ptrdiff_t(n)), type, format);
        lisp_object a = selection_data_to_lisp_data(dpyinfo, zeros.data(), ptrdiff_t(n), type, format);
        lisp_object b = selection_data_to_lisp_data(dpyinfo, ones.data(), ptrdiff_t(n), type, format);
        EXPECT_EQ(shown(a), shown(b)) << type << " " << format << " " << n;
        EXPECT_EQ(shown(a), exact) << type << " " << format << " " << n;
      }
}

TEST_F(XConversions, LispDataToPropertyDataByTheTable) {
  struct {
    const char *value;
    int format;
    ptrdiff_t size;
    const char *type;
    std::vector<long> items;  // for sizes >= 0
  } cases[] = {
      {"\"abc\"", 8, -1, "STRING", {}},
      {"(string-to-multibyte \"ab\")", 8, -1, "STRING", {}},
      {"'NULL", 32, 0, "NULL", {}},
      {"'(NULL . \"x\")", 32, 0, "NULL", {}},
      {"'FOO", 32, 1, "ATOM", {}},
      {"nil", 32, 1, "ATOM", {0}},
      {"'PRIMARY", 32, 1, "ATOM", {XA_PRIMARY}},
      {"5", 16, 1, "INTEGER", {5}},
      {"-32768", 16, 1, "INTEGER", {-32768}},
      {"32768", 32, 1, "INTEGER", {32768}},
      {"4294967295", 32, 1, "INTEGER", {4294967295}},
      {"'(5 . 6)", 32, 1, "INTEGER", {5 * 65536 + 6}},
      {"'(5 6)", 32, 1, "INTEGER", {5 * 65536 + 6}},
      {"[]", 32, 0, "INTEGER", {}},
      {"'(CARDINAL . [])", 32, 0, "INTEGER", {}},
      {"[PRIMARY SECONDARY]", 32, 2, "ATOM", {XA_PRIMARY, XA_SECONDARY}},
      {"[PRIMARY]", 32, 1, "ATOM", {XA_PRIMARY}},
      {"[1 2 3]", 16, 3, "INTEGER", {1, 2, 3}},
      {"[1 2 70000]", 32, 3, "INTEGER", {1, 2, 70000}},
      {"[-1 -32769]", 32, 2, "INTEGER", {-1, -32769}},
      {"'(TEXT . \"abc\")", 8, -1, "TEXT", {}},
      {"'(TEXT \"abc\")", 8, -1, "TEXT", {}},
      {"'(CARDINAL . 7)", 16, 1, "CARDINAL", {7}},
      {"'(CARDINAL . [1 2])", 16, 2, "CARDINAL", {1, 2}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.value);
    selection_data cs{};
    lisp_object value = Feval(read_lisp(c.value), Qt);
    lisp_object err = error_from([&] { lisp_data_to_selection_data(dpyinfo, value, &cs); });
    ASSERT_TRUE(NILP(err)) << repr(err);
    EXPECT_EQ(cs.format, c.format);
    EXPECT_EQ(cs.size, c.size);
    char *type = XGetAtomName(dpyinfo->display, cs.type);
    EXPECT_STREQ(type, c.type);
    XFree(type);
    ptrdiff_t bytes = c.size < 0 ? 3 : c.size * (c.format / 8);
    if (c.size < 0 && std::string(c.value) == "(string-to-multibyte \"ab\")") bytes = 2;
    EXPECT_EQ(selection_data_size(&cs), bytes);
    if (std::string(c.value) == "'FOO") {
      EXPECT_EQ(*reinterpret_cast<long *>(cs.data), long(XInternAtom(dpyinfo->display, "FOO", True)));
    }
    for (size_t i = 0; i < c.items.size(); i++) {
      ptrdiff_t left;
      unsigned char *item = selection_data_for_offset(&cs, ptrdiff_t(i), &left);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(left, c.size - ptrdiff_t(i));
      long v = c.format == 16 ? long(*reinterpret_cast<short *>(item)) : *reinterpret_cast<long *>(item);
      EXPECT_EQ(v, c.items[i]) << i;
    }
    ptrdiff_t left = -1;
    EXPECT_EQ(selection_data_for_offset(&cs, c.size < 0 ? bytes : c.size, &left), nullptr);
    EXPECT_EQ(left, 0);
    xfree(cs.data);
  }
  struct {
    const char *value, *error;
  } errors[] = {
      {"(string 99 97 102 233)", "(error \"Non-ASCII string must be encoded in advance\")"},
      {"[PRIMARY 1]", "(error \"All elements of selection vector must have same type\")"},
      {"1.5", "(error \"Unrecognized selection data\" #<other>)"},
      {"'(\"abc\")", "(error \"Unrecognized selection data\" (\"abc\"))"},
      {"4294967296", "(error \"Not an in-range integer, integral float, or cons of integers\")"},
      {"[1 1.5]", "(error \"Not an in-range integer, integral float, or cons of integers\")"},
  };
  for (auto &e : errors) {
    selection_data cs{};
    lisp_object value = Feval(read_lisp(e.value), Qt);  // no string of the test's across the signal
    lisp_object err = error_from([&] { lisp_data_to_selection_data(dpyinfo, value, &cs); });
    EXPECT_EQ(repr(err), e.error) << e.value;
  }
}

TEST_F(XConversions, LocalValuesAreCleaned) {
  struct {
    const char *value, *cleaned;
  } cases[] = {
      {"'(0 . 5)", "5"},          {"'(-1 . 5)", "-5"},       {"'(0 5)", "5"},    {"'(-1 5)", "-5"},
      {"'(1 . 5)", "(1 . 5)"},    {"'(0 5 6)", "(0 5 6)"},   {"[(0 . 5)]", "5"}, {"[(0 . 5) (-1 . 2) x]", "[5 -2 x]"},
      {"\"text\"", "\"text\""},   {"'sym", "sym"},           {"[]", "[]"},
  };
  for (auto &c : cases) EXPECT_EQ(repr(clean_local_selection_data(Feval(read_lisp(c.value), Qt))), c.cleaned) << c.value;
}

TEST_F(XConversions, PropertyListItemsAreCounted) {
  struct {
    const char *list;
    ptrdiff_t count;
  } cases[] = {
      {"nil", 0},         {"'(1 2.0 \"a\" (1 . 2) (1.5 . 2))", 5}, {"'(1 foo)", -1},
      {"'((1 . a))", -1}, {"'((a . 1))", -1},                       {"'([1])", -1},
  };
  for (auto &c : cases) EXPECT_EQ(x_check_property_data(Feval(read_lisp(c.list), Qt)), c.count) << c.list;
  lisp_object circular = Feval(read_lisp("(let ((l (list 1 2))) (setcdr (cdr l) l) l)"), Qt);
  lisp_object err = error_from([&] { x_check_property_data(circular); });
  EXPECT_TRUE(CONSP(err) && EQ(XCAR(err), intern("circular-list")));  // its data is the circle: not printed
  // Filling stops at the maximum, and strings become atoms.
  long items[3] = {};
  EXPECT_EQ(x_fill_property_data(dpyinfo, Feval(read_lisp("'(\"PRIMARY\" 7 8 9)"), Qt), items, 3, 32), 3);
  EXPECT_EQ(items[0], long(XA_PRIMARY));
  EXPECT_EQ(items[2], 8);
  EXPECT_TRUE(signals_matching(
      [&] { x_fill_property_data(dpyinfo, Feval(read_lisp("'(sym)"), Qt), items, 1, 32); },
      "^\\(error \"Wrong type, must be string, number or cons\"\\)$"));
}

TEST_F(XConversions, AtomsAndSymbols) {
  struct {
    lisp_object sym;
    Atom atom;
  } known[] = {{Qnil, None},
               {QPRIMARY, XA_PRIMARY},
               {QSTRING, XA_STRING},
               {QCLIPBOARD, dpyinfo->atom_clipboard},
               {QUTF8_STRING, dpyinfo->atom_utf8_string},
               {Q_RERID_TMP_, dpyinfo->atom_rerid_tmp},
               {Qtext_plain, dpyinfo->atom_text_plain}};
  for (auto &k : known) {
    unsigned long sent = XNextRequest(dpyinfo->display);
    EXPECT_EQ(symbol_to_x_atom(dpyinfo, k.sym), k.atom) << repr(k.sym);
    EXPECT_TRUE(EQ(x_atom_to_symbol(dpyinfo, k.atom), k.sym)) << repr(k.sym);
    EXPECT_EQ(XNextRequest(dpyinfo->display), sent) << repr(k.sym);  // no request for the table's atoms
  }
  lisp_object fresh = intern("RERID_FRESH_ATOM");
  Atom atom = symbol_to_x_atom(dpyinfo, fresh);
  EXPECT_EQ(atom, XInternAtom(dpyinfo->display, "RERID_FRESH_ATOM", True));
  EXPECT_TRUE(EQ(x_atom_to_symbol(dpyinfo, atom), fresh));
  // Without a record, or after its connection went, only the protocol's own.
  EXPECT_TRUE(EQ(x_atom_to_symbol(nullptr, XA_PRIMARY), QPRIMARY));
  EXPECT_TRUE(NILP(x_atom_to_symbol(nullptr, dpyinfo->atom_clipboard)));
  EXPECT_TRUE(NILP(x_atom_to_symbol(nullptr, atom)));
}

class XSelectionEvents : public XTerminalTest {
 protected:
  void TearDown() override {
    input_event e;
    while (kbd_buffer_fetch(&e)) {
    }
    if (!NILP(frame_)) free_test_x_frame(frame_);
    XTerminalTest::TearDown();
  }
  void own(lisp_object name) {
    if (NILP(frame_)) frame_ = make_test_x_frame(dpyinfo);
    x_own_selection(name, build_string("value"), frame_, Qnil, 0);
  }
  bool owned(lisp_object name) { return !NILP(x_timestamp_for_selection(dpyinfo, name)); }
  lisp_object frame_ = Qnil;
};

input_event key(char c) {
  input_event e;
  clear_input_event(&e);
  e.kind = ascii_keystroke;
  e.code = uint32_t(c);
  e.frame_or_window = Qnil;
  e.arg = Qnil;
  e.device = Qt;
  return e;
}

input_event clear_of(x_display_info *dpyinfo, Atom selection) {
  selection_input_event s{};
  s.kind = selection_clear;
  s.dpyinfo = dpyinfo;
  s.selection = selection;
  input_event e;
  clear_input_event(&e);
  set_selection_event(&e, &s);
  return e;
}

// The ring's remaining events, oldest first: keys as their character, selection
// events as 'S' (of DPYINFO) or 's' (of another display or none).
std::string drain(x_display_info *dpyinfo) {
  std::string seen;
  input_event e;
  while (kbd_buffer_fetch(&e)) {
    if (e.kind == ascii_keystroke)
      seen += char(e.code);
    else
      seen += selection_event_of(&e).dpyinfo == dpyinfo ? 'S' : 's';
  }
  return seen;
}

TEST_F(XSelectionEvents, DeferredEventsAreHandledAfterTheLastRelease) {
  own(QPRIMARY);
  own(QSECONDARY);
  own(QCLIPBOARD);
  input_event events[] = {clear_of(dpyinfo, XA_PRIMARY), key('a'), clear_of(dpyinfo, XA_SECONDARY)};
  for (auto &e : events) kbd_buffer_store_event(&e);

  x_defer_selection_requests();
  x_defer_selection_requests();
  // The leading clear left the ring; the later one stays there, doing nothing.
  EXPECT_EQ(kbd_buffer_nr_stored(), 2);
  EXPECT_TRUE(x_detect_pending_selection_requests());
  // Meanwhile the event loop queues new ones on the stack, not in the ring.
  XEvent x{};
  x.xselectionclear.type = SelectionClear;
  x.xselectionclear.selection = dpyinfo->atom_clipboard;
  x_event_handling h{};
  clear_input_event(&h.inev);
  EXPECT_TRUE(x_handle_selection_x_event(dpyinfo, &x, XFRAME(frame_), &h));
  EXPECT_EQ(h.inev.kind, no_event);
  x_release_selection_requests_and_flush();
  EXPECT_TRUE(owned(QPRIMARY) && owned(QSECONDARY) && owned(QCLIPBOARD));

  x_release_selection_requests_and_flush();
  EXPECT_FALSE(x_detect_pending_selection_requests());
  EXPECT_FALSE(owned(QPRIMARY) || owned(QSECONDARY) || owned(QCLIPBOARD));
  EXPECT_EQ(drain(dpyinfo), "as");

  // Not deferred: the event loop makes an input event of it.
  EXPECT_TRUE(x_handle_selection_x_event(dpyinfo, &x, XFRAME(frame_), &h));
  EXPECT_EQ(h.inev.kind, selection_clear);
  EXPECT_EQ(selection_event_of(&h.inev).selection, dpyinfo->atom_clipboard);
  // A window of no frame belongs to the toolkit.
  x_event_handling none{};
  EXPECT_FALSE(x_handle_selection_x_event(dpyinfo, &x, nullptr, &none));
}

TEST_F(XSelectionEvents, ADeletedDisplaysEventsLeaveTheRingAcrossItsWrap) {
  // Bring the ring's ends close to its last slot, so the events below wrap.
  input_event skipped;
  for (int i = 0; i < KBD_BUFFER_SIZE - 3; i++) {
    input_event k = key('x');
    kbd_buffer_store_event(&k);
    ASSERT_TRUE(kbd_buffer_fetch(&skipped));
  }
  for (const char *pattern : {"aSbsScS", "SSS", "abc", "sSSs"}) {
    for (const char *p = pattern; *p; p++) {
      input_event e = *p == 'S' ? clear_of(dpyinfo, XA_PRIMARY) : *p == 's' ? clear_of(nullptr, XA_PRIMARY) : key(*p);
      kbd_buffer_store_event(&e);
    }
    input_event mine_slot = clear_of(dpyinfo, XA_PRIMARY), other_slot = clear_of(nullptr, XA_SECONDARY);
    selection_input_event mine = selection_event_of(&mine_slot), other = selection_event_of(&other_slot);
    x_push_selection_request(&mine);
    x_push_selection_request(&other);
    x_push_selection_request(&mine);
    x_forget_display_selections(dpyinfo);
    std::string expected;
    for (const char *p = pattern; *p; p++)
      if (*p != 'S') expected += *p;
    EXPECT_EQ(drain(dpyinfo), expected) << pattern;
    // Only the other display's deferred request is left.
    EXPECT_TRUE(x_detect_pending_selection_requests());
    x_handle_pending_selection_requests();
    EXPECT_FALSE(x_detect_pending_selection_requests());
  }
}

TEST_F(XSelectionEvents, TheReadLoopServesRequestsKeptOffTheRing) {
  own(QPRIMARY);
  input_event slot = clear_of(dpyinfo, XA_PRIMARY);
  selection_input_event clear = selection_event_of(&slot);
  x_push_selection_request(&clear);
  ASSERT_TRUE(x_detect_pending_selection_requests());
  // The interactive read loop, not the batch reader of standard input.
  bool saved_batch = noninteractive;
  noninteractive = false;
  struct timespec deadline = timespec_add(current_timespec(), dtotimespec(2));
  kboard *kb = nullptr;
  bool used_mouse_menu = false;
  lisp_object got = kbd_buffer_fetch_event(&kb, &used_mouse_menu, &deadline);
  noninteractive = saved_batch;
  // The kept clear was served: no event, nothing left, the ownership gone.
  EXPECT_TRUE(NILP(got));
  EXPECT_FALSE(x_detect_pending_selection_requests());
  EXPECT_FALSE(owned(QPRIMARY));
}

}  // namespace
