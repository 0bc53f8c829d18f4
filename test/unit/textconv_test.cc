// Text conversion over a buffer: what the queries hand an input method,
// how the queued edits change the text and point and what they record in
// `text-conversion-edits', and when the window system is told to reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "key_input.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "textconv.h"
#include "window.h"

namespace {

// What the window system was told, in order.
std::vector<std::string> &calls() {
  // A function-local static is built on first use. The four recorders below append to it. SetUp
  // empties it, and a test whose preparation logs something clears it again just before the part
  // it checks.
  static std::vector<std::string> log;
  return log;
}
// The one frame logged as "x". Any other frame, the selected one or a second text frame, is logged
// as "f", so two of those can be told apart only by their counters.
frame *named_x_frame;
std::string frame_name(frame *f) { return f == named_x_frame ? "x" : "f"; }
void record_reset(frame *f) { calls().push_back("reset " + frame_name(f)); }
// Logs whether a window and a buffer were passed, not which ones: "point wb f" had both, "point --
// f" had neither, "point w- f" had a window but a null buffer.
void record_point(frame *f, window *w, buffer *b) {
  calls().push_back(std::string("point ") + (w ? "w" : "-") + (b ? "b" : "-") + " " + frame_name(f));
}
void record_compose(frame *f) { calls().push_back("compose " + frame_name(f)); }
void record_done(unsigned long counter) { calls().push_back("done " + std::to_string(counter)); }

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
}

// Each test runs on the selected frame `f`, whose selected window shows `buf`, with the recorders
// registered as the window system. Edit calls such as commit_text just queue work; the buffer
// changes when the test calls handle_pending_conversion_events.
class TextConversion : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"base", "windows", "commands"});
  }
  void SetUp() override {
    window_world_test::SetUp();
    // Filled in by position, so the recorders must stand in the order of the interface's members:
    // reset, point, compose, done.
    iface = {record_reset, record_point, record_compose, record_done};
    register_textconv_interface(&iface);
    f = XFRAME(selected_frame);
    buf = Fget_buffer_create(build_string("*textconv*"), Qnil);
    Fset_window_buffer(selected_window, buf, Qnil);
    Fset_buffer(buf);
    // The conversion window is taken from old_selected_window, not from the selected window. Left
    // at nil, queries such as get_extracted_text would return null.
    f->old_selected_window = selected_window;
    Vtransient_mark_mode = Qt;
    Vtext_conversion_edits = Qnil;
    calls().clear();
  }
  void TearDown() override {
    // Drops what a test left queued or composing, so that it can't run in the next test. The reset
    // reports dropped counters through the interface, which is why it comes before the interface
    // is unregistered. named_x_frame is null unless the test called x_frame.
    for (frame *g : {f, named_x_frame})
      if (g) reset_frame_state(g);
    named_x_frame = nullptr;
    register_textconv_interface(nullptr);
    // Both are global state that outlives the fixture object. A key left pending would hold back
    // the barriers of a later test.
    reading_key_sequence = false;
    Fdiscard_input();
    window_world_test::TearDown();
  }

  // The buffer holds TEXT with point at POINT and, when MARK > 0, an active mark there.
  void fill(const char *text, intptr_t point, intptr_t mark = 0) {
    // Makes the test buffer current first, since erasing, inserting, mark-active and point all act
    // on the current buffer.
    Fset_buffer(buf);
    Ferase_buffer();
    call_many(Finsert, {build_string(text)});
    bset_mark_active_value(mark > 0);
    if (mark > 0) Fset_marker(BVAR(current_buffer, mark), make_fixnum(mark), buf);
    // Point is set last because the insertion has moved it. The last seen point is then made equal
    // to it; a test that wants the two to differ changes ephemeral_last_point after calling fill.
    Fgoto_char(make_fixnum(point));
    XWINDOW(selected_window)->ephemeral_last_point = point;
  }
  // Acts on the current buffer. Clearing it leaves the mark's position as it was, so a mark
  // position checked later may date from an earlier fill.
  static void bset_mark_active_value(bool on) { Fset(intern("mark-active"), on ? Qt : Qnil); }
  // The buffer's text with a bar at point.
  std::string shown() {
    Fset_buffer(buf);
    // Takes the text from BEG to Z, so a narrowing would not hide any of it. With point at 3,
    // "abcd" reads "ab|cd".
    lisp_object before = make_buffer_string(BEG, PT, false), after = make_buffer_string(PT, Z, false);
    return std::string(SSDATA(before), SBYTES(before)) + "|" + std::string(SSDATA(after), SBYTES(after));
  }
  // `text-conversion-edits', oldest first, as (START END EPHEMERAL) lists.
  static std::string edits() {
    lisp_object out = Qnil;
    // The variable has the newest edit first; consing each entry onto `out` while walking it turns
    // the order round.
    for (lisp_object t = Vtext_conversion_edits; CONSP(t); t = XCDR(t)) {
      // Skips the first element of the entry, leaving start, end and the ephemeral value. Start
      // and end are markers read at this moment, so a later edit can have moved the positions of
      // an earlier record.
      lisp_object e = XCDR(XCAR(t));
      out = Fcons(list3(Fmarker_position(XCAR(e)), Fmarker_position(XCAR(XCDR(e))), XCAR(XCDR(XCDR(e)))), out);
    }
    return repr(out);
  }
  // The composing region as "START-END", or "none".
  std::string composing() {
    lisp_object s = f->conversion.compose_region_start, e = f->conversion.compose_region_end;
    // Either no marker at all or a marker that points into no buffer counts as no region. The end
    // is read without a check, so the two must be set and cleared together.
    if (!MARKERP(s) || !XMARKER(s)->buf) return "none";
    return std::to_string(marker_position(s)) + "-" + std::to_string(marker_position(e));
  }
  // A frame on a window-system terminal, showing the test buffer in its
  // selected window, which is also its conversion window.
  frame *x_frame() {
    // The terminal is made once and shared by the tests that call this, while each call makes a
    // new frame. If a test calls it twice, only the latest frame is logged as "x" and reset by
    // TearDown.
    static terminal *t = test_terminal(terminal_x_window, "textconv-x");
    frame *x = XFRAME(live_frame(true, t));
    set_window_buffer(x->selected_window, buf, false, false);
    x->old_selected_window = x->selected_window;
    named_x_frame = x;
    return x;
  }

  text_conversion_interface iface{};
  frame *f = nullptr;
  lisp_object buf = Qnil;
};

// --- Queries ---------------------------------------------------------------------------------

struct query_case {
  // An offset from point rather than a buffer position, apart from the two extreme values, which
  // stand for the mark or the last seen point.
  ptrdiff_t position;
  int direction, factor;
  const char *text;
};

TEST_F(TextConversion, EachDirectionReachesItsBoundFromPoint) {
  // Point is at line 2, column 2: "fo|ur".
  const char *text = "one two three\nfour five\nsix";
  // The first line with its newline takes positions 1 to 14, so "four" starts at 15 and point, 17,
  // is before its "u". The buffer ends at 28. CARET_DOWN keeps column 2 and reaches 27, which
  // gives 17 to 27, "ur five\nsi". An offset of 3 starts at 20, so one character back is the space
  // at 19.
  const query_case cases[] = {
      {0, TEXTCONV_FORWARD_CHAR, 3, "ur "},
      {0, TEXTCONV_FORWARD_CHAR, 30, "ur five\nsix"},  // no further than the end
      {0, TEXTCONV_BACKWARD_CHAR, 3, "\nfo"},
      {0, TEXTCONV_BACKWARD_CHAR, 40, "one two three\nfo"},
      {0, TEXTCONV_FORWARD_WORD, 1, "ur"},
      {0, TEXTCONV_FORWARD_WORD, 2, "ur five"},
      {0, TEXTCONV_FORWARD_WORD, 9, "ur five\nsix"},  // too few words: the end
      {0, TEXTCONV_BACKWARD_WORD, 1, "fo"},
      {0, TEXTCONV_BACKWARD_WORD, 9, "one two three\nfo"},
      {0, TEXTCONV_CARET_DOWN, 1, "ur five\nsi"},
      {0, TEXTCONV_CARET_UP, 1, "e two three\nfo"},
      {0, TEXTCONV_NEXT_LINE, 1, "ur five\n"},
      {0, TEXTCONV_NEXT_LINE, 5, "ur five\nsix"},
      {0, TEXTCONV_PREVIOUS_LINE, 1, "fo"},
      {0, TEXTCONV_PREVIOUS_LINE, 2, "one two three\nfo"},
      {0, TEXTCONV_LINE_START, 0, "fo"},
      {0, TEXTCONV_LINE_END, 0, "ur five"},
      {0, TEXTCONV_ABSOLUTE_POSITION, 3, "e two three\nfo"},
      {-2, TEXTCONV_FORWARD_CHAR, 2, "fo"},
      {3, TEXTCONV_BACKWARD_CHAR, 1, " "},
      {100, TEXTCONV_BACKWARD_CHAR, 2, "ix"},  // the start is clamped to the end
      {PTRDIFF_MAX - 5, TEXTCONV_FORWARD_CHAR, 1, "u"},  // an overflowing start is point
  };
  for (const query_case &c : cases) {
    fill(text, 17);
    textconv_callback_struct q{};
    q.position = c.position, q.direction = c.direction, q.factor = c.factor, q.operation = TEXTCONV_RETRIEVAL;
    // The result is 0 on success. The assertion stops the test before the text of a failed query
    // is read.
    ASSERT_EQ(textconv_query(f, &q, 0), 0) << c.text;
    EXPECT_EQ(std::string(q.text.text, q.text.bytes), c.text) << "direction " << c.direction << " factor " << c.factor;
    // Compares a length in characters with a size in bytes, which holds because the sample text is
    // ASCII.
    EXPECT_EQ(q.text.length, intptr_t(std::string(c.text).size()));
    // The copied text belongs to the caller, who frees it with xfree.
    xfree(q.text.text);
    EXPECT_EQ(shown(), "one two three\nfo|ur five\nsix");  // a retrieval leaves point and text
  }
  // Asked while another buffer is current, the window's point stays too.
  fill(text, 17);
  Fset_buffer(Fget_buffer_create(build_string("*textconv-other*"), Qnil));
  textconv_callback_struct q{};
  q.direction = TEXTCONV_FORWARD_CHAR, q.factor = 3, q.operation = TEXTCONV_RETRIEVAL;
  ASSERT_EQ(textconv_query(f, &q, 0), 0);
  xfree(q.text.text);
  EXPECT_EQ(XFIXNUM(Fwindow_point(selected_window)), 17);
  EXPECT_EQ(shown(), "one two three\nfo|ur five\nsix");
}

TEST_F(TextConversion, MarkAndLastSeenPointBoundTheExtremePositions) {
  // Mark at 2, the input method last saw point at 6, point itself at 4.
  fill("abcdefgh", 4, 2);
  // Must follow fill, which sets the last seen point to point itself. Three different positions
  // show which one each extreme uses.
  XWINDOW(selected_window)->ephemeral_last_point = 6;
  // The largest value starts at the later of mark and last seen point, max(2, 6) = 6, "f". The
  // smallest starts at the earlier, min(2, 6) = 2, "b". Point, at "d", plays no part.
  const query_case cases[] = {
      {PTRDIFF_MAX, TEXTCONV_FORWARD_CHAR, 1, "f"},
      {PTRDIFF_MIN, TEXTCONV_FORWARD_CHAR, 1, "b"},
  };
  for (const query_case &c : cases) {
    textconv_callback_struct q{};
    q.position = c.position, q.direction = c.direction, q.factor = c.factor, q.operation = TEXTCONV_RETRIEVAL;
    ASSERT_EQ(textconv_query(f, &q, 0), 0);
    EXPECT_EQ(std::string(q.text.text, q.text.bytes), c.text);
    xfree(q.text.text);
  }
  bset_mark_active_value(false);  // without an active mark both mean the last seen point
  textconv_callback_struct q{};
  q.position = PTRDIFF_MIN, q.direction = TEXTCONV_FORWARD_CHAR, q.factor = 1, q.operation = TEXTCONV_RETRIEVAL;
  ASSERT_EQ(textconv_query(f, &q, 0), 0);
  EXPECT_EQ(std::string(q.text.text, q.text.bytes), "f");
  xfree(q.text.text);
}

TEST_F(TextConversion, ASubstitutionDeletesWhatItCopied) {
  fill("abcdef", 3);
  textconv_callback_struct q{};
  // From point 3, three characters forward are positions 3 to 6, "cde"; they are copied and then
  // deleted, leaving "ab|f".
  q.direction = TEXTCONV_FORWARD_CHAR, q.factor = 3, q.operation = TEXTCONV_SUBSTITUTION;
  ASSERT_EQ(textconv_query(f, &q, 0), 0);
  EXPECT_EQ(std::string(q.text.text, q.text.bytes), "cde");
  xfree(q.text.text);
  EXPECT_EQ(shown(), "ab|f");
  Fset(Qbuffer_read_only, Qt);  // a deletion that fails answers 1, the text still copied
  textconv_callback_struct r{};
  r.direction = TEXTCONV_BACKWARD_CHAR, r.factor = 1, r.operation = TEXTCONV_SUBSTITUTION;
  EXPECT_EQ(textconv_query(f, &r, 0), 1);
  EXPECT_EQ(std::string(r.text.text, r.text.bytes), "b");
  xfree(r.text.text);
  Fset(Qbuffer_read_only, Qnil);
  EXPECT_EQ(shown(), "ab|f");
}

TEST_F(TextConversion, AnUnknownDirectionGivesNoText) {
  fill("abc", 2);
  textconv_callback_struct q{};
  // 11 matches no direction. A substitution is asked for because a range chosen by mistake would
  // then show as deleted text.
  q.direction = 11, q.factor = 1, q.operation = TEXTCONV_SUBSTITUTION;
  EXPECT_EQ(textconv_query(f, &q, 0), 1);
  EXPECT_EQ(q.text.text, nullptr);
  EXPECT_EQ(shown(), "a|bc");
}

TEST_F(TextConversion, InsideTheComposingRegionQueriesStartAtItsEdges) {
  fill("abcdefgh", 4);
  set_composing_region(f, 3, 6, 1);  // composing "cde", point inside it
  handle_pending_conversion_events();
  ASSERT_EQ(composing(), "3-6");
  // The factor is 2 throughout. With the flag, forward starts at 6, "fg", and backward starts at 3
  // - 1 = 2 and would reach 0, so it stops at 1 and gives just "a". Without it both start at point
  // 4.
  struct { int direction, flags; const char *text; } cases[] = {
      {TEXTCONV_FORWARD_CHAR, 1, "fg"},   // from the composing end
      {TEXTCONV_BACKWARD_CHAR, 1, "a"},   // from one before its start, clamped to the buffer
      {TEXTCONV_FORWARD_CHAR, 0, "de"},   // without the flag, from point
      {TEXTCONV_BACKWARD_CHAR, 0, "bc"},
  };
  for (auto &c : cases) {
    textconv_callback_struct q{};
    q.direction = c.direction, q.factor = 2, q.operation = TEXTCONV_RETRIEVAL;
    ASSERT_EQ(textconv_query(f, &q, c.flags), 0);
    EXPECT_EQ(std::string(q.text.text, q.text.bytes), c.text) << c.direction << " " << c.flags;
    xfree(q.text.text);
  }
}

// "Name: " is a field of its own before the input.
void fill_prompt(TextConversion *t) {
  (void)t;
  // Works in the current buffer, so fill must come first. "Name: " takes 1 to 6 and "value" 7 to
  // 11, so the input field runs from 7 to 12 and point 9 is "va|lue". The last seen point isn't
  // touched; callers set it to 9 themselves.
  value_or_error("(progn (erase-buffer) (insert (propertize \"Name: \" 'field 'prompt) \"value\") (goto-char 9))");
}

TEST_F(TextConversion, TheFieldAroundTheLastSeenPointBoundsQueriesAndEdits) {
  fill("", 1);
  fill_prompt(this);
  XWINDOW(selected_window)->ephemeral_last_point = 9;
  // The frame takes up the field around the last seen point when it is told of a point change, so
  // ephemeral_last_point has to be set before this call.
  report_point_change(f, XWINDOW(selected_window), current_buffer);
  intptr_t start, end;
  get_conversion_field(f, &start, &end);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(end, 12);
  textconv_callback_struct q{};
  q.direction = TEXTCONV_BACKWARD_CHAR, q.factor = 20, q.operation = TEXTCONV_RETRIEVAL;
  ASSERT_EQ(textconv_query(f, &q, 0), 0);
  EXPECT_EQ(std::string(q.text.text, q.text.bytes), "va");
  xfree(q.text.text);
  // Edits count from 1 at the field's start.
  replace_text(f, 3, 1, build_string("XY"), 1, 7);
  handle_pending_conversion_events();
  EXPECT_EQ(shown(), "Name: XY|lue");
  EXPECT_EQ(edits(), "((7 7 t) (7 9 \"XY\"))");
  // 100 is brought down to the field's end at 12, and -5 up to its start at 7.
  textconv_set_point_and_mark(f, 100, -5, 8);  // both held inside the field
  handle_pending_conversion_events();
  EXPECT_EQ(shown(), "Name: XYlue|");
  EXPECT_EQ(marker_position(BVAR(current_buffer, mark)), 7);
}

TEST_F(TextConversion, WithoutAFieldTheWholeBufferIsOne) {
  fill("plain text", 3);
  report_point_change(f, XWINDOW(selected_window), current_buffer);
  intptr_t start, end;
  get_conversion_field(f, &start, &end);
  EXPECT_EQ(start, 1);
  // The end is the largest fixnum rather than Z, so it isn't a position that can be used without
  // clamping it to the buffer.
  EXPECT_EQ(end, MOST_POSITIVE_FIXNUM);
  EXPECT_TRUE(NILP(f->conversion.field));
}

TEST_F(TextConversion, ANewFieldDropsOrClampsTheComposingRegion) {
  // The field is 7 to 12. The region 1 to 3 ends before it, 5 to 9 loses the part below 7, and 8
  // to 10 already lies inside.
  struct { intptr_t start, end; const char *after; } cases[] = {
      {1, 3, "none"},  // wholly in the prompt: gone
      {5, 9, "7-9"},   // across the field's start: clamped
      {8, 10, "8-10"},
  };
  for (auto &c : cases) {
    fill("", 1);
    fill_prompt(this);
    // Starts each case without the region and field of the case before, so that the positions
    // queued next are plain buffer positions.
    reset_frame_state(f);
    set_composing_region(f, c.start, c.end, 1);
    handle_pending_conversion_events();
    ASSERT_EQ(composing(), std::to_string(c.start) + "-" + std::to_string(c.end));
    XWINDOW(selected_window)->ephemeral_last_point = 9;
    report_point_change(f, XWINDOW(selected_window), current_buffer);
    EXPECT_EQ(composing(), c.after) << c.start;
    EXPECT_EQ(NILP(f->conversion.compose_region_overlay), std::string(c.after) == "none");
  }
}

TEST_F(TextConversion, ExtractedTextIsCentredOnPointOrIsTheRegion) {
  // The starting values differ from the expected results, so an output that was not stored fails
  // its check; `active` starts true for the same reason.
  ptrdiff_t start = -1, so = -1, eo = -1, length = -1, bytes = -1;
  bool active = true;
  fill("abcdefgh", 4);
  // Half of the 4 goes to each side of point 4, which gives 2 to 6, "bcde". The selection offsets
  // count from the start of the text: 4 - 2 = 2 for both, as there is no region.
  char *text = get_extracted_text(f, 1, &start, &so, &eo, &length, &bytes, &active);  // 1 counts as 4
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, bytes), "bcde");
  EXPECT_EQ(start, 2);
  EXPECT_EQ(so, 2);
  EXPECT_EQ(eo, 2);
  EXPECT_EQ(length, 4);
  EXPECT_FALSE(active);
  xfree(text);

  EXPECT_EQ(get_extracted_text(f, -1, &start, &so, &eo, &length, &bytes, &active), nullptr);  // no region
  // Mark 2 and point 5 make the region 2 to 5, "bcd"; its offsets span the whole extract, 0 and 3.
  fill("abcdefgh", 5, 2);
  text = get_extracted_text(f, -1, &start, &so, &eo, &length, &bytes, &active);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, bytes), "bcd");
  EXPECT_EQ(so, 0);
  EXPECT_EQ(eo, 3);
  EXPECT_TRUE(active);
  xfree(text);

  // Multibyte text is handed over in the internal form, with both sizes.
  fill("a\xc3\xa9z", 2);
  text = get_extracted_text(f, 4, &start, &so, &eo, &length, &bytes, &active);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, bytes), "a\xc3\xa9z");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(bytes, 4);
  xfree(text);

  f->old_selected_window = Qnil;  // no conversion window, no text
  EXPECT_EQ(get_extracted_text(f, 4, &start, &so, &eo, &length, &bytes, &active), nullptr);
}

TEST_F(TextConversion, ExtractedTextStaysInTheField) {
  fill("", 1);
  fill_prompt(this);
  XWINDOW(selected_window)->ephemeral_last_point = 9;
  report_point_change(f, XWINDOW(selected_window), current_buffer);
  ptrdiff_t start, so, eo, length, bytes;
  bool active;
  // Five characters each side of 9 would be 4 to 14; the field cuts that to 7 to 12. Results count
  // from the field's start, so buffer position 7 is reported as 1, and point is 9 - 7 = 2 into the
  // text.
  char *text = get_extracted_text(f, 10, &start, &so, &eo, &length, &bytes, &active);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, bytes), "value");
  EXPECT_EQ(start, 1);
  EXPECT_EQ(so, 2);
  xfree(text);
  Fgoto_char(make_fixnum(3));  // point outside the field
  EXPECT_EQ(get_extracted_text(f, 10, &start, &so, &eo, &length, &bytes, &active), nullptr);
  EXPECT_EQ(get_surrounding_text(f, 1, 1, &length, &bytes, &start, &so, &eo), nullptr);
}

TEST_F(TextConversion, SurroundingTextReachesOutFromTheRegion) {
  struct {
    intptr_t point, mark;
    ptrdiff_t left, right;
    const char *text;
    // `offset` is the buffer position where the text starts. The other two are the lower and upper
    // ends of the region counted from there, whichever of them is the mark: point 4 and mark 6
    // with the text starting at 2 give 2 and 4.
    ptrdiff_t offset, mark_off, point_off;
  } cases[] = {
      {4, 0, 2, 3, "bcdef", 2, 2, 2},
      {4, 6, 2, 2, "bcdefg", 2, 4, 2},
      {4, 0, 10, 10, "abcdefgh", 1, 3, 3},  // clamped to the buffer
      {1, 0, 0, 0, "", 1, 0, 0},
  };
  for (auto &c : cases) {
    fill("abcdefgh", c.point, c.mark);
    ptrdiff_t length, bytes, offset, ms, pe;
    char *text = get_surrounding_text(f, c.left, c.right, &length, &bytes, &offset, &ms, &pe);
    ASSERT_NE(text, nullptr) << c.text;
    EXPECT_EQ(std::string(text, bytes), c.text);
    EXPECT_EQ(offset, c.offset) << c.text;
    EXPECT_EQ(ms, c.mark_off) << c.text;
    EXPECT_EQ(pe, c.point_off) << c.text;
    xfree(text);
  }
  fill("abcdefgh", 4);
  ptrdiff_t length, bytes, offset, ms, pe;
  EXPECT_EQ(get_surrounding_text(f, 0, PTRDIFF_MAX, &length, &bytes, &offset, &ms, &pe), nullptr);  // overflows
  // Point is 4, so 4 + (PTRDIFF_MAX - 3) is just one past the largest value: the smallest right
  // reach that fails.
  EXPECT_EQ(get_surrounding_text(f, 1, PTRDIFF_MAX - 3, &length, &bytes, &offset, &ms, &pe), nullptr);
  // Reaching left can't overflow here: 4 - PTRDIFF_MAX is still representable and is clamped to 1.
  char *text = get_surrounding_text(f, PTRDIFF_MAX, 0, &length, &bytes, &offset, &ms, &pe);  // only clamped
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, bytes), "abc");
  xfree(text);
}

// --- The edit queue --------------------------------------------------------------------------

struct edit_case {
  // `queue` only queues edits on the frame it is given; `after`, `edits` and `composing` are
  // compared with shown(), edits() and composing() once they have run.
  const char *name, *text;
  intptr_t point, mark;  // mark 0: none active
  std::function<void(frame *)> queue;
  const char *after, *edits, *composing;
};

// Text that is replaced leaves a deletion record before the insertion's: "xy" over the region 1 to
// 3 gives (1 1 t), then (1 3 "xy"). Deleting around the composing region 3 to 5 takes "e" first,
// recorded at 5, then "b", which moves that record to 4 and the region to 2-4. With the region 2
// to 4, one character each way is counted from its end, so 3 to 5, "cd", goes while point stays at
// 2.
TEST_F(TextConversion, EachQueuedEditChangesTextAndPointAndRecordsIt) {
  auto s = [](const char *t) { return build_string(t); };
  // The number after the text places point. From 1 up it counts from the end of the new text: "xy"
  // put in at 3 ends at 5, so 2 gives 6, "abxyc|d". At 0 point goes right before the text. Below 0
  // the two calls differ: a commit goes back from the text's start, 3 - 2 = 1, while composing
  // goes forward into the text, 1 + 2 = 3 in "ab|c".
  const edit_case cases[] = {
      {"commit, point after", "abcd", 3, 0, [&](frame *g) { commit_text(g, s("xy"), 1, 1); },
       "abxy|cd", "((3 5 \"xy\"))", "none"},
      {"commit, point before", "abcd", 3, 0, [&](frame *g) { commit_text(g, s("xy"), 0, 1); },
       "ab|xycd", "((3 5 \"xy\"))", "none"},
      {"commit, two before", "abcd", 3, 0, [&](frame *g) { commit_text(g, s("xy"), -2, 1); },
       "|abxycd", "((3 5 \"xy\"))", "none"},
      {"commit, one after", "abcd", 3, 0, [&](frame *g) { commit_text(g, s("xy"), 2, 1); },
       "abxyc|d", "((3 5 \"xy\"))", "none"},
      {"commit over the region", "abcd", 3, 1, [&](frame *g) { commit_text(g, s("xy"), 1, 1); },
       "xy|cd", "((1 1 t) (1 3 \"xy\"))", "none"},
      {"commit over the composing region", "abcd", 1, 0,
       [&](frame *g) { set_composing_region(g, 2, 4, 1), commit_text(g, s("Z"), 1, 2); },
       "aZ|d", "((2 2 t) (2 3 \"Z\"))", "none"},
      {"commit nothing", "ab", 2, 0, [&](frame *g) { commit_text(g, s(""), 1, 1); }, "a|b", "nil", "none"},
      {"compose", "abcd", 3, 0, [&](frame *g) { set_composing_text(g, s("ne"), 1, 1); },
       "abne|cd", "((3 5 t))", "3-5"},
      {"compose again", "abcd", 3, 0,
       [&](frame *g) { set_composing_text(g, s("ne"), 1, 1), set_composing_text(g, s("new"), 1, 2); },
       "abnew|cd", "((3 6 t) (3 3 t) (3 6 t))", "3-6"},  // records are markers: the first one's end advanced
      {"compose, two into it", "", 1, 0, [&](frame *g) { set_composing_text(g, s("abc"), -2, 1); },
       "ab|c", "((1 4 t))", "1-4"},
      {"compose, at its start", "xy", 2, 0, [&](frame *g) { set_composing_text(g, s("abc"), 0, 1); },
       "x|abcy", "((2 5 t))", "2-5"},
      {"compose over the region", "abcd", 2, 4, [&](frame *g) { set_composing_text(g, s("Q"), 1, 1); },
       "aQ|d", "((2 2 t) (2 3 t))", "2-3"},
      {"compose nothing", "abcd", 3, 0,
       [&](frame *g) { set_composing_text(g, s("ne"), 1, 1), set_composing_text(g, s(""), 1, 2); },
       "ab|cd", "((3 3 t) (3 3 t))", "none"},
      {"composing region", "abcdef", 2, 0, [&](frame *g) { set_composing_region(g, 5, 2, 1); },
       "a|bcdef", "nil", "2-5"},
      {"empty composing region", "abcdef", 2, 0,
       [&](frame *g) { set_composing_region(g, 2, 5, 1), set_composing_region(g, 3, 3, 2); },
       "a|bcdef", "nil", "none"},
      {"finish composing", "abcd", 3, 0,
       [&](frame *g) { set_composing_text(g, s("ne"), 1, 1), finish_composing_text(g, 2, false); },
       "abne|cd", "((3 5 t))", "none"},
      {"point and mark", "abcdef", 2, 0, [&](frame *g) { textconv_set_point_and_mark(g, 5, 3, 1); },
       "abcd|ef", "nil", "none"},
      {"surrounding text", "abcdefgh", 4, 0, [&](frame *g) { delete_surrounding_text(g, 2, 3, 1); },
       "a|gh", "((2 2 \"bcdef\"))", "none"},
      {"surrounding text past the edges", "abc", 2, 0, [&](frame *g) { delete_surrounding_text(g, 5, 5, 1); },
       "|", "((1 1 \"abc\"))", "none"},
      {"surrounding text after the region", "abcdefgh", 2, 4,
       [&](frame *g) { delete_surrounding_text(g, 1, 1, 1); }, "a|befgh", "((3 3 \"cd\"))", "none"},
      {"surrounding text around composing", "abcdefgh", 5, 0,
       [&](frame *g) { set_composing_region(g, 3, 5, 1), delete_surrounding_text(g, 1, 1, 2); },
       "acd|fgh", "((4 4 nil) (2 2 \"b\"))", "2-4"},
      {"replace", "abcdef", 1, 0, [&](frame *g) { replace_text(g, 2, 4, s("XY"), 1, 1); },
       "aXY|def", "((2 2 t) (2 4 \"XY\"))", "none"},
      {"replace, ends swapped", "abcdef", 1, 0, [&](frame *g) { replace_text(g, 4, 2, s("XY"), 0, 1); },
       "a|XYdef", "((2 2 t) (2 4 \"XY\"))", "none"},
      {"replace ends composing", "abcdef", 1, 0,
       [&](frame *g) { set_composing_region(g, 5, 6, 1), replace_text(g, 1, 2, s(""), 1, 2); },
       "|bcdef", "((1 1 t))", "none"},
  };
  for (const edit_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears a composing region left by the previous row, which the next commit or composition
    // would otherwise replace.
    reset_frame_state(f);
    fill(c.text, c.point, c.mark);
    Vtext_conversion_edits = Qnil;
    c.queue(f);
    // Queueing leaves the buffer alone; the edit waits until it is handled, and handling has to
    // leave the queue empty.
    EXPECT_TRUE(detect_conversion_events());
    handle_pending_conversion_events();
    EXPECT_FALSE(detect_conversion_events());
    EXPECT_EQ(shown(), c.after);
    EXPECT_EQ(edits(), c.edits);
    EXPECT_EQ(composing(), c.composing);
    EXPECT_EQ(XWINDOW(selected_window)->ephemeral_last_point, PT);  // the input method saw where point went
  }
}

TEST_F(TextConversion, EditsEndAnActiveMarkAndSetTheMark) {
  fill("abcdef", 3, 1);
  commit_text(f, build_string("x"), 1, 1);
  handle_pending_conversion_events();
  EXPECT_TRUE(NILP(BVAR(current_buffer, mark_active)));
  fill("abcdef", 2, 0);
  // The arguments are point, then mark, then the counter.
  textconv_set_point_and_mark(f, 5, 3, 1);
  handle_pending_conversion_events();
  EXPECT_EQ(marker_position(BVAR(current_buffer, mark)), 3);
  fill("abcdef", 2, 4);
  textconv_set_point_and_mark(f, 4, 4, 1);  // an empty region ends the mark
  handle_pending_conversion_events();
  EXPECT_TRUE(NILP(BVAR(current_buffer, mark_active)));
  EXPECT_EQ(PT, 4);
}

TEST_F(TextConversion, TheComposingRegionIsShownInTheConversionFace) {
  fill("abcd", 3);
  set_composing_text(f, build_string("ne"), 1, 1);
  handle_pending_conversion_events();
  lisp_object ov = f->conversion.compose_region_overlay;
  ASSERT_TRUE(OVERLAYP(ov));
  EXPECT_EQ(repr(list3(Foverlay_start(ov), Foverlay_end(ov), Foverlay_get(ov, Qface))), "(3 5 underline)");
  Vtext_conversion_face = Qnil;  // no face, no overlay
  set_composing_text(f, build_string("new"), 1, 2);
  handle_pending_conversion_events();
  EXPECT_TRUE(NILP(f->conversion.compose_region_overlay));
  EXPECT_TRUE(NILP(Foverlay_buffer(ov)));
  // SetUp doesn't restore this global, so leaving it nil would take the overlay away from later
  // tests.
  Vtext_conversion_face = intern("underline");
}

TEST_F(TextConversion, PerformedEditsReportTheirCountersAndPointMoves) {
  fill("abcd", 3);
  // The buffer is filled once and each case goes on from the state the one before left, so the
  // order of the cases matters.
  struct {
    const char *name;
    std::function<void()> queue;
    const char *calls;
  } cases[] = {
      {"commit after a barrier", [&] { textconv_barrier(f, 1), commit_text(f, build_string("xy"), 1, 2); },
       "done 1, done 2, point -- f"},
      {"held in a batch", [&] {
         // A point report asked for inside a batch waits for the batch to end: the request's
         // counter, 2, is reported at once, the point only before 3. Outside a batch the point
         // comes before its counter.
         start_batch_edit(f, 1), request_point_update(f, 2), end_batch_edit(f, 3);
       }, "done 1, done 2, point wb f, done 3"},
      {"point update", [&] { request_point_update(f, 4); }, "point wb f, done 4"},
      {"finish composing, told", [&] { finish_composing_text(f, 5, true); }, "compose f, done 5"},
      {"compose where point was seen", [&] { set_composing_text(f, build_string(""), 0, 6); },
       "compose f, done 6"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    calls().clear();
    c.queue();
    handle_pending_conversion_events();
    EXPECT_EQ(joined(calls()), c.calls);
  }
}

TEST_F(TextConversion, ABarrierWithKeysPendingHoldsTheRestOfItsFrame) {
  fill("", 1);
  frame *g = XFRAME(live_frame(true));
  lisp_object other = Fget_buffer_create(build_string("*textconv other*"), Qnil);
  set_window_buffer(g->selected_window, other, false, false);
  g->old_selected_window = g->selected_window;
  // The barrier compares itself with pending input, so a key has to be waiting before the queue is
  // handled.
  store_ascii_key('k', Qnil);
  commit_text(f, build_string("1"), 1, 1);
  textconv_barrier(f, 2);
  commit_text(f, build_string("2"), 1, 3);
  // Goes into the buffer of g's own conversion window, although `buf` is the current buffer; the
  // barrier in f's queue doesn't hold it.
  commit_text(g, build_string("3"), 1, 4);
  handle_pending_conversion_events();
  EXPECT_EQ(shown(), "1|");
  Fset_buffer(other);
  EXPECT_EQ(repr(make_buffer_string(BEG, Z, false)), "\"3\"");
  EXPECT_FALSE(detect_conversion_events());  // only a barrier waits, behind the key
  Fdiscard_input();
  EXPECT_TRUE(detect_conversion_events());
  handle_pending_conversion_events();
  EXPECT_EQ(shown(), "12|");
  // The newest frame comes first; the second run reports the point the
  // barrier left behind.
  EXPECT_EQ(joined(calls()), "done 4, done 1, done 2, done 3, point -- f");
  // TearDown resets just `f` and the frame made by x_frame, so this one is reset here.
  reset_frame_state(g);
}

TEST_F(TextConversion, EditsQueuedWhileSuppressedAreDropped) {
  fill("ab", 2);
  disable_text_conversion();
  EXPECT_TRUE(conversion_disabled_p());
  commit_text(f, build_string("x"), 1, 7);
  // The queued edit still counts as pending while conversion is suppressed; handling it takes it
  // off the queue without performing it.
  EXPECT_TRUE(detect_conversion_events());
  handle_pending_conversion_events();
  // Suppression is counted, so each disable needs its resume, or conversion would stay off in
  // later tests.
  resume_text_conversion();
  EXPECT_FALSE(conversion_disabled_p());
  EXPECT_EQ(shown(), "a|b");
  EXPECT_FALSE(detect_conversion_events());
  EXPECT_EQ(joined(calls()), "");  // no counter reported
}

TEST_F(TextConversion, AFailingEditStillReportsItsCounterAndPoint) {
  fill("ab", 2);
  Fset(Qbuffer_read_only, Qt);
  // The commit only queues text and succeeds on a read-only buffer; the error comes when the edit
  // is handled, which is why that call is wrapped.
  commit_text(f, build_string("x"), 1, 9);
  lisp_object err = error_from([] { handle_pending_conversion_events(); });
  // buffer-read-only belongs to the current buffer, so `buf` is made current again before the flag
  // is cleared.
  Fset_buffer(buf);
  Fset(Qbuffer_read_only, Qnil);
  EXPECT_FALSE(NILP(err));
  EXPECT_EQ(joined(calls()), "point w- f, done 9");
  EXPECT_EQ(shown(), "a|b");
}

TEST_F(TextConversion, QueuedTextSurvivesCollection) {
  fill("", 1);
  std::string expected;
  // After each pass the new string is held by nothing but the queue, which therefore has to keep
  // it reachable through the collection. Position 1 leaves point after each piece, so the pieces
  // join in the order queued: "<0><1><2>" and so on.
  for (int i = 0; i < 40; i++) {
    std::string piece = "<" + std::to_string(i) + ">";
    expected += piece;
    commit_text(f, make_string(piece.data(), intptr_t(piece.size())), 1, i);
  }
  garbage_collect();
  handle_pending_conversion_events();
  EXPECT_EQ(shown(), expected + "|");
}

// --- Resets ----------------------------------------------------------------------------------

TEST_F(TextConversion, ResettingAFrameDropsItsStateAndReportsItsQueue) {
  fill("abcd", 3);
  set_composing_text(f, build_string("ne"), 1, 1);
  handle_pending_conversion_events();
  commit_text(f, build_string("x"), 1, 2);
  start_batch_edit(f, 3);
  calls().clear();
  // The two queued actions are dropped without being performed, yet their counters are reported in
  // queue order, so the input method isn't left waiting. Text already composed stays in the
  // buffer; just the region and its overlay go.
  reset_frame_state(f);
  EXPECT_EQ(joined(calls()), "done 2, done 3");
  EXPECT_EQ(composing(), "none");
  EXPECT_TRUE(NILP(f->conversion.compose_region_overlay));
  EXPECT_FALSE(detect_conversion_events());
  EXPECT_EQ(shown(), "abne|cd");
}

TEST_F(TextConversion, OnlyVisibleWindowSystemFramesAreToldToReset) {
  fill("abcd", 3);
  frame *x = x_frame();
  calls().clear();
  reset_frame_conversion(f);  // a text frame: state only
  reset_frame_conversion(x);
  x->visible = 0;
  // Called while x is not visible, so of the two calls for x only the first is logged.
  reset_frame_conversion(x);
  x->visible = 1;
  EXPECT_EQ(joined(calls()), "reset x");
}

TEST_F(TextConversion, SuppressionNestsAndResetsAtEachEnd) {
  fill("abcd", 3);
  x_frame();
  calls().clear();
  // Of the four calls, the first disable and the last resume tell the window system to reset; the
  // inner pair just changes the count. The selected frame is a text frame and logs nothing.
  disable_text_conversion();
  disable_text_conversion();
  resume_text_conversion();
  EXPECT_TRUE(conversion_disabled_p());
  resume_text_conversion();
  EXPECT_EQ(joined(calls()), "reset x, reset x");
}

TEST_F(TextConversion, ANewSelectedWindowIsReported) {
  fill("abcd", 3);
  frame *x = x_frame();
  commit_text(x, build_string("x"), 1, 5);
  Fset_window_point(x->selected_window, make_fixnum(2));
  // 0 is not a buffer position, so the 2 found afterwards must have been taken from the window's
  // point by the report.
  XWINDOW(x->selected_window)->ephemeral_last_point = 0;
  calls().clear();
  report_selected_window_change(x);
  EXPECT_EQ(joined(calls()), "done 5, reset x");
  EXPECT_EQ(XWINDOW(x->selected_window)->ephemeral_last_point, 2);
}

TEST_F(TextConversion, AStyleChangeDuringAKeySequenceWaitsForItsEnd) {
  fill("abcd", 3);
  x_frame();
  calls().clear();
  Fset_text_conversion_style(intern("action"), Qnil);
  EXPECT_EQ(joined(calls()), "reset x");
  EXPECT_EQ(repr(Fbuffer_local_value(Qtext_conversion_style, buf)), "action");

  calls().clear();
  // A non-nil second argument postpones the reset only while this is set. check_postponed_buffers
  // then makes one reset for the two changes and forgets the buffer, so the second check adds
  // nothing.
  reading_key_sequence = true;
  Fset_text_conversion_style(Qt, Qt);
  Fset_text_conversion_style(Qnil, Qt);  // the buffer is postponed once
  EXPECT_EQ(joined(calls()), "");
  reading_key_sequence = false;
  check_postponed_buffers();
  EXPECT_EQ(joined(calls()), "reset x");
  check_postponed_buffers();
  EXPECT_EQ(joined(calls()), "reset x");

  // Outside a key sequence the flag does not postpone.
  calls().clear();
  Fset_text_conversion_style(Qt, Qt);
  EXPECT_EQ(joined(calls()), "reset x");
}

TEST_F(TextConversion, AStyleChangeInAnUnshownBufferTellsNoOne) {
  fill("abcd", 3);
  x_frame();
  calls().clear();
  // No window shows this buffer, so no frame needs a reset, but the style is still set in it.
  Fset_buffer(Fget_buffer_create(build_string("*textconv hidden*"), Qnil));
  Fset_text_conversion_style(Qt, Qnil);
  EXPECT_EQ(repr(Fsymbol_value(Qtext_conversion_style)), "t");
  register_textconv_interface(nullptr);  // nor without a window system
  // Back to the buffer that x does show, so the missing interface is now the one reason for
  // silence.
  Fset_buffer(buf);
  Fset_text_conversion_style(Qt, Qnil);
  EXPECT_EQ(joined(calls()), "");
}

}  // namespace
