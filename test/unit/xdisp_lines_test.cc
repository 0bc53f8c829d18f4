// Line starts of the display iterator and its long-line shortcuts: the jump
// over long lines, selective display, invisible newlines met backwards, the
// stop on the newline, the wrap predicates by whitespace and by category in
// either row direction, and the bounded regions of very long lines with the
// restriction they raise put back on every exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "bidi.h"
#include "buffer.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "insdel.h"
#include "iterator.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

// The selected window showing a buffer of its own, current and empty.
class LineWorld : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    buffer_object = Fget_buffer_create(build_string("*line starts*"), Qnil);
    Fset_window_buffer(selected_window, buffer_object, Qnil);
    Fset_buffer(buffer_object);
    Fwiden();
    Ferase_buffer();
    w = XWINDOW(selected_window);
  }
  void TearDown() override {
    current_buffer->long_line_optimizations = false;
    window_world_test::TearDown();
    Fkill_buffer(buffer_object);
  }
  static void insert_text(const std::string &s) { insert(s.data(), intptr_t(s.size())); }
  // A buffer iterator of the selected window at POS.
  void start_at(display_iterator *it, intptr_t pos) {
    init_iterator(it, w, pos, CHAR_TO_BYTE(pos), nullptr, DEFAULT_FACE_ID);
  }
  lisp_object buffer_object = Qnil;
  window *w = nullptr;
};

// --- Long lines ------------------------------------------------------------------------------

// The region-size variables, put back after each test.
class LongLines : public LineWorld {
 protected:
  void SetUp() override {
    LineWorld::SetUp();
    saved_size = long_line_optimizations_region_size;
    saved_limit = long_line_optimizations_bol_search_limit;
  }
  void TearDown() override {
    long_line_optimizations_region_size = saved_size;
    long_line_optimizations_bol_search_limit = saved_limit;
    LineWorld::TearDown();
  }
  static void replace_char(intptr_t pos, char c) {
    del_range(pos, pos + 1);
    Fgoto_char(make_fixnum(pos));
    insert_char(c);
  }
  intmax_t saved_size = 0, saved_limit = 0;
};

TEST_F(LongLines, FlagIsPerBuffer) {
  lisp_object other = Fget_buffer_create(build_string("*other line starts*"), Qnil);
  EXPECT_TRUE(NILP(Flong_line_optimizations_p()));
  current_buffer->long_line_optimizations = true;
  EXPECT_TRUE(EQ(Flong_line_optimizations_p(), Qt));
  Fset_buffer(other);
  EXPECT_TRUE(NILP(Flong_line_optimizations_p()));
  Fset_buffer(buffer_object);
  EXPECT_TRUE(EQ(eval_text("(long-line-optimizations-p)", true), Qt));
  Fkill_buffer(other);
}

TEST_F(LongLines, LargeRegionOnAMillionCharacterLine) {
  // One line of a million characters; a newline replaces the character at
  // NEWLINE when it is not 0, and the buffer is narrowed to BEGV..ZV when
  // they are not 0.  Bounds by the rules: S = POS - SIZE/2 clamped to BEGV,
  // then back by at most LIMIT characters to a line start; the end POS +
  // SIZE/2 clamped to ZV; a size of 0 or less gives the whole accessible text.
  const intptr_t n = 1000000;
  insert_text(std::string(n, 'x'));
  struct region_case {
    intmax_t size, limit;
    intptr_t newline, begv, zv, pos, want_begv, want_zv;
  } cases[] = {
      {500000, 128, 0, 0, 0, 600000, 600000 - 250000 - 128, 600000 + 250000},
      {500000, 128, 349950, 0, 0, 600000, 349951, 850000},  // a line start within the limit
      {500000, 128, 349872 - 1, 0, 0, 600000, 349872, 850000},  // just within it
      {500000, 128, 349872 - 2, 0, 0, 600000, 349872, 850000},  // just beyond it
      {500000, 0, 0, 0, 0, 600000, 350000, 850000},             // no search
      {500000, -3, 0, 0, 0, 600000, 350000, 850000},
      {500000, 128, 0, 0, 0, 250100, 1, 500100},  // the search stops at BEGV
      {500000, 128, 0, 0, 0, 100000, 1, 350000},  // clamped: no search
      {500000, 128, 0, 0, 0, 900000, 650000 - 128, n + 1},
      {0, 128, 0, 0, 0, 600000, 1, n + 1},
      {-7, 128, 0, 0, 0, 600000, 1, n + 1},
      {500000, 128, 0, 200000, 700000, 600000, 349872, 700000},
      {500000, 128, 0, 400000, 700000, 600000, 400000, 700000},
      {1001, 128, 0, 0, 0, 600000, 600000 - 500 - 128, 600000 + 500},  // halved toward zero
  };
  for (const region_case &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " limit " + std::to_string(c.limit) + " newline " +
                 std::to_string(c.newline) + " pos " + std::to_string(c.pos));
    long_line_optimizations_region_size = c.size;
    long_line_optimizations_bol_search_limit = c.limit;
    Fwiden();
    if (c.newline) replace_char(c.newline, '\n');
    if (c.begv) Fnarrow_to_region(make_fixnum(c.begv), make_fixnum(c.zv));
    EXPECT_EQ(get_large_narrowing_begv(c.pos), c.want_begv);
    EXPECT_EQ(get_large_narrowing_zv(c.pos), c.want_zv);
    Fwiden();
    if (c.newline) replace_char(c.newline, 'x');
  }
}

TEST_F(LongLines, NearbyLineStartGrowsItsSearchTenfold) {
  // Newlines at the given positions of a buffer of 600000 characters; the
  // line start of POS, or BEGV - 1 when none lies within 500 + 5000 +
  // 50000 + 500000 characters before it.
  struct bol_case {
    std::vector<intptr_t> newlines;
    intptr_t pos, want;
  } cases[] = {
      {{}, 1, 0},
      {{}, 300, 0},  // the first window reaches BEGV
      {{}, 599000, 0},
      {{598800}, 599000, 598801},            // found in the first window
      {{598800, 598900}, 599000, 598901},    // the last one counts
      {{598999}, 599000, 599000},            // POS itself starts a line
      {{595000}, 599000, 595001},            // in the second window
      {{590000}, 599000, 590001},            // in the third
      {{43600}, 599000, 43601},              // in the fourth, near its far end
      {{43400}, 599000, 0},                  // beyond all four
      {{598000, 599500}, 599000, 598001},    // a newline after POS does not count
  };
  for (const bol_case &c : cases) {
    SCOPED_TRACE("pos " + std::to_string(c.pos));
    Ferase_buffer();
    std::string text(600000, 'x');
    for (intptr_t nl : c.newlines) text[nl - 1] = '\n';
    insert_text(text);
    EXPECT_EQ(get_nearby_bol_pos(c.pos), c.want);
  }
}

TEST_F(LongLines, SmallRegionIsWholeWidthsFromTheLineStart) {
  std::string text(200000, 'x');
  text[9999] = '\n';  // a line starts at 10001
  insert_text(text);
  const intptr_t width = get_narrowed_width(w);
  ASSERT_GT(width, 1);
  // Each row: POS and the line start the region counts from.
  struct small_case {
    intptr_t pos, bol;
  } cases[] = {{10001 + 5 * width + 3, 10001}, {10001 + width, 10001}, {10001 + 2 * width - 1, 10001},
               {10002, 10001}, {9000, 1}, {150000, 10001}};
  for (const small_case &c : cases) {
    SCOPED_TRACE("pos " + std::to_string(c.pos));
    intptr_t begv = get_small_narrowing_begv(w, c.pos);
    // At least one width before POS, a whole number of widths after the line start, never before BEGV.
    intptr_t want = c.bol + width * ((c.pos - c.bol) / width - 1);
    EXPECT_EQ(begv, want < 1 ? 1 : want);
    EXPECT_LE(begv, c.pos);
  }
  // No line start within reach: counted from BEGV.
  Ferase_buffer();
  insert_text(std::string(700000, 'x'));
  intptr_t pos = 650000;
  EXPECT_EQ(get_small_narrowing_begv(w, pos), 1 + width * ((pos - 1) / width - 1));
}

TEST_F(LongLines, BegvComesBackWhenACalledFunctionSignals) {
  // Multibyte text, so that the byte position must be recomputed too.
  insert_text(std::string(50, 'a') + "\xc3\xa9\xc3\xa9" + std::string(50, 'b'));
  Fnarrow_to_region(make_fixnum(20), make_fixnum(90));
  ASSERT_EQ(BEGV, 20);
  intptr_t begv_byte = BEGV_BYTE;
  lisp_object err = error_from([] {
    record_unwind_protect(unwind_narrowed_begv, Fpoint_min());
    current_buffer->begv = 60;
    current_buffer->begv_byte = CHAR_TO_BYTE(60);
    xsignal1(Qerror, build_string("from a called function"));
  });
  EXPECT_FALSE(NILP(err));
  EXPECT_EQ(BEGV, 20);
  EXPECT_EQ(BEGV_BYTE, begv_byte);
  // The unwind action also restores a byte position that differs from the character one.
  current_buffer->begv = 60, current_buffer->begv_byte = CHAR_TO_BYTE(60);
  unwind_narrowed_begv(make_fixnum(55));
  EXPECT_EQ(BEGV, 55);
  EXPECT_EQ(BEGV_BYTE, CHAR_TO_BYTE(55));
  EXPECT_NE(BEGV_BYTE, 55);
}

// --- Narrowed widths ---------------------------------------------------------------------------

class NarrowedWidth : public split_frame_test {};

TEST_F(NarrowedWidth, ByFringesAndFrameKind) {
  lisp_object frame = x_frame();
  window *l = XWINDOW(left);
  (void)frame;
  for (lisp_object p : {Qmode_line_format, Qheader_line_format, Qtab_line_format})
    Fset_window_parameter(left, p, Qnone);
  // 80 columns of 8 pixels beside a 14-pixel bar, a 2-pixel divider and two 8-pixel fringes.
  l->pixel_width = 80 * 8 + 14 + 2 + 16;
  ASSERT_EQ(window_body_width(l, window_body_in_canonical_chars), 80);
  EXPECT_EQ(get_narrowed_width(l), 240);
  int lines = window_body_height(l, window_body_in_canonical_chars);
  ASSERT_GT(lines, 1);
  EXPECT_EQ(get_narrowed_len(l), 240 * lines);
  // Without a right fringe, one column is left to the continuation glyph.
  l->right_fringe_width = 0;
  l->pixel_width -= 8;
  ASSERT_EQ(window_body_width(l, window_body_in_canonical_chars), 80);
  EXPECT_EQ(get_narrowed_width(l), 237);
  // A window too narrow for any text still gets one width.
  l->pixel_width = 14 + 2 + 8;
  EXPECT_EQ(get_narrowed_width(l), 3);
  EXPECT_EQ(get_narrowed_len(l) % 3, 0);
}

TEST_F(NarrowedWidth, TextTerminalCountsTwice) {
  lisp_object frame = split_frame(nullptr, 1, 1);
  (void)frame;
  window *l = XWINDOW(left);
  int cols = window_body_width(l, window_body_in_canonical_chars);
  ASSERT_GT(cols, 2);
  EXPECT_EQ(get_narrowed_width(l), 2 * (cols - 1));  // no fringes on a terminal
}

// --- Line starts -----------------------------------------------------------------------------

class LineStarts : public LineWorld {
 protected:
  // Deliver and step past elements until a newline was delivered.
  static void deliver_up_to_newline(display_iterator *it) {
    while (get_next_display_element(it) && !(it->kind == element_char && it->ch == '\n'))
      set_iterator_to_next(it, false);
  }
};

TEST_F(LineStarts, ForwardJumpsOnlyWhenNothingCanShowDifferently) {
  // Each row: a line of LENGTH characters (and its newline when NEWLINE),
  // then "next\n"; what lies on the line at 5000, past the first 500 elements; whether the buffer is
  // under long-line optimisation with truncated lines; whether the newline
  // was reached by a jump, whether one was found.
  enum decoration { plain, display_text, overlay_plain, overlay_newline_string, display_newline_string, elsewhere };
  struct jump_case {
    intptr_t length;
    bool newline;
    decoration deco;
    bool long_truncated, want_skipped, want_found;
  } cases[] = {
      {10000, true, plain, false, true, true},
      {499, true, plain, false, false, true},  // the newline is the 500th element
      {500, true, plain, false, true, true},   // 500 elements without one
      {10000, true, display_text, false, false, true},
      {10000, true, overlay_plain, false, false, true},
      {10000, true, overlay_plain, true, true, true},  // harmless under the laxer test
      {10000, true, overlay_newline_string, true, false, true},
      {10000, true, elsewhere, true, true, true},  // its newline shows in another window only
      {10000, true, display_newline_string, true, false, true},
      {10000, true, display_text, true, true, true},
      {10000, false, plain, false, true, false},  // the jump ends at ZV without a newline
      {100, false, plain, false, false, false},
  };
  for (const jump_case &c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + " decoration " + std::to_string(int(c.deco)) +
                 (c.newline ? "" : " no newline") + (c.long_truncated ? " long, truncated" : ""));
    Ferase_buffer();
    delete_all_overlays(current_buffer);
    insert_text(std::string(c.length, 'x') + (c.newline ? "\n" : ""));
    intptr_t line_end = PT;
    if (c.newline) insert_text("next\n");
    lisp_object from = make_fixnum(5000), to = make_fixnum(5001);
    if (c.deco == display_text) Fput_text_property(from, to, Qdisplay, build_string("D"), Qnil);
    if (c.deco == display_newline_string) Fput_text_property(from, to, Qdisplay, build_string("a\nb"), Qnil);
    if (c.deco == overlay_plain || c.deco == overlay_newline_string || c.deco == elsewhere) {
      lisp_object ov = Fmake_overlay(from, to, Qnil, Qnil, Qnil);
      Foverlay_put(ov, Qbefore_string, build_string(c.deco == overlay_plain ? "ov" : "o\nv"));
      if (c.deco == elsewhere) Foverlay_put(ov, Qwindow, XFRAME(w->frame)->minibuffer_window);
    }
    current_buffer->long_line_optimizations = c.long_truncated;
    eval_text(c.long_truncated ? "(setq truncate-lines t)" : "(setq truncate-lines nil)", true);
    display_iterator it;
    start_at(&it, 1);
    ASSERT_EQ(it.line_wrap == wrap_truncate, c.long_truncated);
    // Properties stop the iterator where they start (overlays stop it already).
    if (c.deco == display_text || c.deco == display_newline_string) it.stop_pos = 5000;
    bool skipped = false;
    EXPECT_EQ(forward_to_next_line_start(&it, &skipped, nullptr), c.want_found);
    EXPECT_EQ(skipped, c.want_skipped);
    // A newline in an overlay or display string ends the line there, inside the string.
    bool string_newline = c.deco == overlay_newline_string || c.deco == display_newline_string;
    intptr_t end = string_newline ? 5000 : c.newline ? line_end : ZV;
    EXPECT_EQ(it.current.pos.charpos, end);
    EXPECT_EQ(it.current.pos.bytepos, CHAR_TO_BYTE(it.current.pos.charpos));
  }
  current_buffer->long_line_optimizations = false;
}

TEST_F(LineStarts, NewlineJustDeliveredIsSteppedOver) {
  insert_text("ab\ncd\nef\n");
  // Text hidden right after the newline stays for the caller to see.
  Fput_text_property(make_fixnum(4), make_fixnum(6), Qinvisible, Qt, Qnil);
  display_iterator it;
  start_at(&it, 1);
  deliver_up_to_newline(&it);
  ASSERT_EQ(it.position.charpos, 3);
  bool skipped = false;
  EXPECT_TRUE(forward_to_next_line_start(&it, &skipped, nullptr));
  EXPECT_FALSE(skipped);
  EXPECT_EQ(it.current.pos.charpos, 4);
  EXPECT_EQ(it.ch, 0);
  // Not on a newline: the walk goes on to the next one.
  EXPECT_TRUE(forward_to_next_line_start(&it, &skipped, nullptr));
  EXPECT_EQ(it.current.pos.charpos, 7);
}

TEST_F(LineStarts, SelectiveDisplaySkipsIndentedLines) {
  // Lines indented by 0, 4, 5, 3, 8 (a tab) and 0 columns.
  insert_text("top\n    in4\n     in5\n   in3\n\ttab\nlast\n");
  const intptr_t in4 = 5, in3 = 22, tab = 29, last = 34;
  // Each row: `selective-display' (0: nil), where the search starts, and
  // the start of the next line it does not hide.  With ON_NEWLINE_P the
  // iterator stops on the newline before that line instead, reseated there.
  struct selective_case {
    int selective;
    intptr_t from, want;
  } cases[] = {{0, 1, in4}, {4, 1, in3}, {3, 1, last}, {5, 1, in4}, {9, 1, in4},
               {8, in3, last}, {9, in3, tab}, {4, 2, in3}};
  for (const selective_case &c : cases) {
    SCOPED_TRACE("selective " + std::to_string(c.selective) + " from " + std::to_string(c.from));
    std::string set = "(setq selective-display " + (c.selective ? std::to_string(c.selective) : "nil") + ")";
    eval_text(set.c_str(), true);
    display_iterator it;
    start_at(&it, c.from);
    reseat_at_next_visible_line_start(&it, false);
    EXPECT_EQ(it.current.pos.charpos, c.want);
    start_at(&it, c.from);
    reseat_at_next_visible_line_start(&it, true);
    EXPECT_EQ(it.current.pos.charpos, c.want - 1);
    ASSERT_TRUE(get_next_display_element(&it));
    EXPECT_EQ(it.kind, element_char);
    EXPECT_EQ(it.ch, '\n');
    EXPECT_EQ(it.position.charpos, c.want - 1);
  }
  eval_text("(setq selective-display nil)", true);
}

TEST_F(LineStarts, OnNewlineAfterAJumpWithReordering) {
  ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bidi-class", "uni-bidi.ol")));
  ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("mirroring", "uni-mirrored.ol")));
  ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bracket-type", "uni-brackets.ol")));
  bidi_initialize();
  insert_text(std::string(10000, 'x') + "\nnext\n");
  redisplay__inhibit_bidi = false;
  display_iterator it;
  start_at(&it, 1);
  redisplay__inhibit_bidi = true;
  ASSERT_TRUE(it.bidi_p);
  reseat_at_next_visible_line_start(&it, true);
  EXPECT_EQ(it.current.pos.charpos, 10001);
  EXPECT_EQ(it.bidi_it.charpos, 10001);
  ASSERT_TRUE(get_next_display_element(&it));
  EXPECT_EQ(it.ch, '\n');
  EXPECT_EQ(it.position.charpos, 10001);
  // Without the stop on the newline: reseated at the next line's start.
  start_at(&it, 1);
  reseat_at_next_visible_line_start(&it, false);
  EXPECT_EQ(it.current.pos.charpos, 10002);
  ASSERT_TRUE(get_next_display_element(&it));
  EXPECT_EQ(it.ch, 'n');
  EXPECT_EQ(it.position.charpos, 10002);
}

TEST_F(LineStarts, BackwardsOverInvisibleNewlinesAndHiddenLines) {
  // o n e \n t w o \n t h r e e \n f o u r: newlines at 4, 8 and 14.
  insert_text("one\ntwo\nthree\nfour");
  enum hide { none, text_t, text_foo, overlay };
  // Each row: which newlines are hidden and how, the invisibility spec, the start and the line start reached.
  struct back_case {
    std::vector<intptr_t> hidden;
    hide how;
    const char *spec;
    intptr_t from, want;
  } cases[] = {
      {{}, none, "t", 17, 15},
      {{}, none, "t", 15, 9},  // from a line start, the line before
      {{14}, text_t, "t", 17, 9},
      {{8, 14}, text_t, "t", 17, 5},
      {{4, 8, 14}, text_t, "t", 17, 1},
      {{14}, text_foo, "'(foo)", 17, 9},
      {{14}, text_foo, "'((foo . t))", 17, 9},
      {{14}, text_foo, "'(bar)", 17, 15},
      {{14}, overlay, "t", 17, 9},
      {{}, none, "t", 1, 1},
  };
  for (const back_case &c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " spec " + c.spec + " hidden " + std::to_string(c.hidden.size()));
    delete_all_overlays(current_buffer);
    Fremove_text_properties(make_fixnum(1), make_fixnum(ZV), list2(Qinvisible, Qnil), Qnil);
    for (intptr_t nl : c.hidden) {
      lisp_object from = make_fixnum(nl), to = make_fixnum(nl + 1);
      if (c.how == overlay)
        Foverlay_put(Fmake_overlay(from, to, Qnil, Qnil, Qnil), Qinvisible, Qt);
      else
        Fput_text_property(from, to, Qinvisible, c.how == text_t ? Qt : symbol_named("foo"), Qnil);
    }
    eval_text((std::string("(setq buffer-invisibility-spec ") + c.spec + ")").c_str(), true);
    display_iterator it;
    start_at(&it, c.from);
    it.continuation_lines_width = 77;
    back_to_previous_visible_line_start(&it);
    EXPECT_EQ(it.current.pos.charpos, c.want);
    EXPECT_EQ(it.current.pos.bytepos, CHAR_TO_BYTE(c.want));
    EXPECT_EQ(it.continuation_lines_width, 0);
  }
  eval_text("(setq buffer-invisibility-spec t)", true);
}

TEST_F(LineStarts, BackwardsOverLinesSelectiveDisplayHides) {
  // a \n _ _ b \n _ _ c \n d: line starts 1, 3, 7 and 11.
  insert_text("a\n  b\n  c\nd");
  eval_text("(setq selective-display 2)", true);
  struct selective_back {
    intptr_t from, want;
  } cases[] = {{12, 11}, {11, 1}, {9, 1}};
  for (const selective_back &c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from));
    display_iterator it;
    start_at(&it, c.from);
    back_to_previous_visible_line_start(&it);
    EXPECT_EQ(it.current.pos.charpos, c.want);
  }
  eval_text("(setq selective-display nil)", true);
  display_iterator it;
  start_at(&it, 11);
  reseat_at_previous_visible_line_start(&it);
  EXPECT_EQ(it.current.pos.charpos, 7);
  ASSERT_TRUE(get_next_display_element(&it));  // reseated: delivery starts there
  EXPECT_EQ(it.position.charpos, 7);
}

TEST_F(LineStarts, BackwardSearchStaysInTheSmallRegionOfALongLine) {
  insert_text(std::string(1000000, 'x'));
  display_iterator it;
  start_at(&it, 600000);
  it.narrowing_begv = 1;  // under long-line optimisation
  back_to_previous_visible_line_start(&it);
  EXPECT_EQ(it.current.pos.charpos, get_small_narrowing_begv(w, 600000));
  EXPECT_GT(it.current.pos.charpos, 600000 - 2 * get_narrowed_width(w));
  EXPECT_EQ(BEGV, 1);
  EXPECT_EQ(BEGV_BYTE, 1);
  // Without the region, the search goes back to BEGV.
  start_at(&it, 600000);
  it.narrowing_begv = 0;
  back_to_previous_visible_line_start(&it);
  EXPECT_EQ(it.current.pos.charpos, 1);
}

// --- Wrap categories ---------------------------------------------------------------------------

TEST_F(LineStarts, WrapPredicatesByWhitespaceAndCategory) {
  // p may end a line; q too but may not end one (<); r may not begin one
  // (>); s may end a line and may not begin one.
  eval_text("(let ((tbl (make-category-table)))"
            "  (define-category 124 \"break after\" tbl) (define-category 60 \"not at eol\" tbl)"
            "  (define-category 62 \"not at bol\" tbl)"
            "  (modify-category-entry 112 124 tbl) (modify-category-entry 113 124 tbl)"
            "  (modify-category-entry 113 60 tbl) (modify-category-entry 114 62 tbl)"
            "  (modify-category-entry 115 124 tbl) (modify-category-entry 115 62 tbl)"
            "  (set-category-table tbl))",
            true);
  insert_text("a \tpqrs");
  // Each row: the character, then before/after without categories, and
  // with them in a left-to-right and in a reversed row.
  struct wrap_case {
    int c;
    bool before, after, ltr_before, ltr_after, rtl_before, rtl_after;
  } cases[] = {
      {'a', true, false, true, false, true, false},  {' ', false, true, false, true, false, true},
      {'\t', false, true, false, true, false, true}, {'p', true, false, true, true, true, true},
      {'q', true, false, true, false, false, true},  {'r', true, false, false, false, true, false},
      {'s', true, false, false, true, true, false},
  };
  glyph_row reversed_row{};
  reversed_row.reversed = true;
  bool saved = word_wrap_by_category;
  display_iterator it;
  start_at(&it, 1);
  for (const wrap_case &c : cases) {
    SCOPED_TRACE(std::string("char ") + char(c.c));
    ASSERT_TRUE(get_next_display_element(&it));
    ASSERT_EQ(it.ch, c.c);
    word_wrap_by_category = false;
    EXPECT_EQ(char_can_wrap_before(&it), c.before);
    EXPECT_EQ(char_can_wrap_after(&it), c.after);
    word_wrap_by_category = true;
    EXPECT_EQ(char_can_wrap_before(&it), c.ltr_before);
    EXPECT_EQ(char_can_wrap_after(&it), c.ltr_after);
    it.glyph_row = &reversed_row;
    EXPECT_EQ(char_can_wrap_before(&it), c.rtl_before);
    EXPECT_EQ(char_can_wrap_after(&it), c.rtl_after);
    it.glyph_row = nullptr;
    set_iterator_to_next(&it, false);
  }
  word_wrap_by_category = saved;
}

TEST_F(LineStarts, CategoryOfTheTextWhenNoCharacterIsDelivered) {
  eval_text("(let ((tbl (make-category-table)))"
            "  (define-category 124 \"break after\" tbl) (modify-category-entry 112 124 tbl)"
            "  (set-category-table tbl))",
            true);
  insert_text("xp");
  display_iterator it;
  start_at(&it, 2);
  it.kind = element_image;  // not a character: the buffer byte at the position counts
  EXPECT_TRUE(it_char_has_category(&it, '|'));
  start_at(&it, 1);
  it.kind = element_image;
  EXPECT_FALSE(it_char_has_category(&it, '|'));
  start_at(&it, 3);  // at ZV there is no character
  it.kind = element_image;
  EXPECT_FALSE(it_char_has_category(&it, '|'));
}

// --- Horizontal scrolling of the current line ----------------------------------------------

TEST_F(LineStarts, HscrollingCurrentLineByTheBuffersValue) {
  lisp_object other = Fget_buffer_create(build_string("*other hscroll*"), Qnil);
  struct hscroll_case {
    const char *local;
    bool suspended, want;
  } cases[] = {{"'current-line", false, true}, {"'current-line", true, false}, {"t", false, false},
               {"nil", false, false}};
  for (const hscroll_case &c : cases) {
    SCOPED_TRACE(std::string(c.local) + (c.suspended ? " suspended" : ""));
    eval_text((std::string("(set (make-local-variable 'auto-hscroll-mode) ") + c.local + ")").c_str(), true);
    w->auto_hscroll_suspended = c.suspended;
    EXPECT_EQ(hscrolling_current_line_p(w), c.want);
  }
  w->auto_hscroll_suspended = false;
  // Another buffer's value does not count.
  Fset_buffer(other);
  eval_text("(set (make-local-variable 'auto-hscroll-mode) 'current-line)", true);
  Fset_buffer(buffer_object);
  eval_text("(kill-local-variable 'auto-hscroll-mode)", true);
  EXPECT_FALSE(hscrolling_current_line_p(w));
  Fkill_buffer(other);
}

}  // namespace
