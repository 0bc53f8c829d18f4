// Columns and the motion estimate where Lisp cannot reach: unibyte text,
// the width-run cache against a scan without it, moving by screen lines, and
// where the estimate breaks lines on a window-system frame against layout.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "globals.h"
#include "indent.h"
#include "insdel.h"
#include "iterator.h"
#include "lisp_world.h"
#include "pixel_window_world.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"

namespace {

class Indent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  // A fresh buffer holding TEXT, unibyte unless MULTIBYTE, shown in the
  // selected window, point at its end.
  void reset(const std::string &text, bool multibyte = false) {
    static int serial;
    std::string name = "indent-" + std::to_string(serial++);
    lisp_object buf = Fget_buffer_create(build_string(name.c_str()), Qnil);
    Fset_buffer(buf);
    if (!multibyte) BVAR(current_buffer, enable_multibyte_characters) = Qnil;
    insert(text.data(), intptr_t(text.size()));
    set_window_buffer(selected_window, buf, false, false);
    Fset_buffer(buf);
  }
  window *w() { return XWINDOW(selected_window); }
  // compute_motion from the buffer's start to TO in WIDTH columns, as a tuple.
  std::string motion(intptr_t to, intptr_t width, intptr_t tovpos = 100000, intptr_t tohpos = 100000) {
    motion_position *m = compute_motion(BEG, BEG_BYTE, 0, 0, false, to, tovpos, tohpos, width, 0, 0, w());
    return std::to_string(m->bufpos) + "," + std::to_string(m->bytepos) + "," + std::to_string(m->hpos) + "," +
           std::to_string(m->vpos) + "," + std::to_string(m->prevhpos) + "," + std::to_string(m->contin);
  }
};

TEST_F(Indent, UnibyteBytes) {
  // Each case: the text, ctl-arrow, the column at its end.
  struct {
    std::string text;
    bool ctl_arrow;
    intptr_t column;
  } cases[] = {
      {"\xc8", true, 4}, {"\xc8", false, 4}, {"a\x01", true, 3}, {"a\x01", false, 5},
      {"\x7f\t", true, 8}, {"\xa0\xa0", true, 8},
  };
  for (auto &c : cases) {
    reset(c.text);
    BVAR(current_buffer, ctl_arrow) = c.ctl_arrow ? Qt : Qnil;
    EXPECT_EQ(current_column(), c.column) << c.text;
  }
  // Byte 160 is a space to indentation in unibyte text only.
  reset("\xa0\xa0\tx");
  EXPECT_EQ(position_indentation(BEG_BYTE), 8);
  reset("\xc8x");
  EXPECT_EQ(position_indentation(BEG_BYTE), 0);
}

TEST_F(Indent, WidthTable) {
  reset("");
  recompute_width_table(current_buffer, Qnil);
  lisp_object table = BVAR(current_buffer, width_table);
  ASSERT_TRUE(VECTORP(table));
  EXPECT_EQ(XFIXNUM(AREF(table, 'a')), 1);
  EXPECT_EQ(XFIXNUM(AREF(table, '\t')), 0);  // not known to be one column
  EXPECT_EQ(XFIXNUM(AREF(table, 200)), 0);
  EXPECT_TRUE(disptab_matches_widthtab(Qnil, table));
  ASET(table, 'a', make_fixnum(2));
  EXPECT_FALSE(disptab_matches_widthtab(Qnil, table));
}

// Runs of plain characters crossed with the cache land where the character
// by character scan lands, on first use and once the runs are known.
TEST_F(Indent, WidthRunCacheAgreesWithScan) {
  std::mt19937 rng(58);
  const char alphabet[] = "abcd  \t\x01\x80\n";
  for (int round = 0; round < 12; round++) {
    std::string text;
    for (int i = 0; i < 400; i++) text += alphabet[rng() % (sizeof alphabet - 1)];
    reset(text);
    for (int k = 0; k < 20; k++) {
      intptr_t to = BEG + intptr_t(rng() % (text.size() + 1));
      intptr_t width = 5 + intptr_t(rng() % 40);
      intptr_t tovpos = k % 3 == 0 ? intptr_t(rng() % 10) : 100000, tohpos = k % 3 == 0 ? intptr_t(rng() % 30) : 100000;
      BVAR(current_buffer, cache_long_scans) = Qnil;
      std::string plain = motion(to, width, tovpos, tohpos);
      EXPECT_EQ(current_buffer->width_run_cache, nullptr);
      BVAR(current_buffer, cache_long_scans) = Qt;
      std::string first = motion(to, width, tovpos, tohpos);
      ASSERT_NE(current_buffer->width_run_cache, nullptr);
      std::string again = motion(to, width, tovpos, tohpos);
      EXPECT_EQ(plain, first) << round << " " << to << " " << width;
      EXPECT_EQ(plain, again) << round << " " << to << " " << width;
    }
  }
  // Switching it off frees it and forgets the width table.
  BVAR(current_buffer, cache_long_scans) = Qnil;
  motion(BEG, 10);
  EXPECT_EQ(current_buffer->width_run_cache, nullptr);
  EXPECT_TRUE(NILP(BVAR(current_buffer, width_table)));
}

// Overlay strings at the start count unless the caller's coordinates already do.
TEST_F(Indent, OverlayStringsAtTheStart) {
  reset("abc", true);
  lisp_object ov = Fmake_overlay(make_fixnum(1), make_fixnum(2), Qnil, Qnil, Qnil);
  Foverlay_put(ov, Qbefore_string, build_string("12345"));
  Foverlay_put(ov, Qafter_string, build_string("xy"));
  EXPECT_EQ(compute_motion(1, 1, 0, 0, false, 4, 100, 100, 79, 0, 0, w())->hpos, 10);
  EXPECT_EQ(compute_motion(1, 1, 0, 0, true, 4, 100, 100, 79, 0, 0, w())->hpos, 5);
  // The after-string, met later, is counted either way.
  EXPECT_EQ(compute_motion(1, 1, 0, 0, true, 2, 100, 100, 79, 0, 0, w())->hpos, 3);
  EXPECT_EQ(compute_motion(1, 1, 0, 0, false, 2, 100, 100, 79, 0, 0, w())->hpos, 8);
}

TEST_F(Indent, VmotionByScreenLines) {
  // Four short lines, then one of 200 characters, then one more.
  reset("aa\nbb\ncc\ndd\n" + std::string(200, 'x') + "\nz", true);
  intptr_t width = window_body_width(w(), window_body_in_canonical_chars) - 1;
  intptr_t long_start = 13;
  // Each case: from, the screen lines to move, the position and vpos reached.
  struct {
    intptr_t from, vtarget, pos, vpos;
  } cases[] = {
      {7, 0, 7, 0},      {8, 0, 7, 0},   {7, -1, 4, -1}, {7, -2, 1, -2}, {7, -5, 1, -2},
      {1, -1, 1, 0},     {7, 1, 10, 1},  {7, 2, 13, 2},  {8, 1, 10, 1},  {4, 3, 13, 3},
      {long_start + width + 5, 0, long_start + width, 0},
      {long_start + width + 5, -1, long_start, -1},
      {long_start, 1, long_start + width, 1},
      {long_start + 2 * width + 3, -2, long_start, -2},
  };
  for (auto &c : cases) {
    motion_position *m = vmotion(c.from, CHAR_TO_BYTE(c.from), c.vtarget, w());
    EXPECT_EQ(m->bufpos, c.pos) << c.from << " by " << c.vtarget;
    EXPECT_EQ(m->vpos, c.vpos) << c.from << " by " << c.vtarget;
    EXPECT_EQ(m->bytepos, CHAR_TO_BYTE(m->bufpos));
  }
  // Moving up stops at the accessible start.
  Fnarrow_to_region(make_fixnum(4), make_fixnum(Z));
  motion_position *m = vmotion(10, 10, -5, w());
  EXPECT_EQ(m->bufpos, 4);
  EXPECT_EQ(m->vpos, -2);
  Fwiden();
}

}  // namespace

// A frame of the X output method whose glyphs are 8 pixels wide: the
// estimate, and `vertical-motion' through it in batch sessions, must break
// a long line where layout does, whichever fringes hold the marks.
namespace {

class PixelEstimate : public pixel_window_test {
 protected:
  // Where the second screen line of the buffer's first line starts, as laid out.
  int64_t second_row_start() {
    clear_glyph_matrix(w->desired_matrix);
    display_iterator it;
    start_display(&it, w, {BEGV, BEGV_BYTE});
    glyph_row *row = it.glyph_row;
    display_line(&it, -1);
    EXPECT_TRUE(row->continued);
    return row->end_pos.pos.charpos;
  }
  int64_t vertical_motion_from_start(bool batch) {
    bool saved = noninteractive;
    noninteractive = batch;
    Fgoto_char(make_fixnum(1));
    Fvertical_motion(make_fixnum(1), Qnil, Qnil);
    noninteractive = saved;
    return PT;
  }
};

TEST_F(PixelEstimate, LongLinesBreakWhereLayoutBreaksThem) {
  const struct {
    int left, right;
    bool reordered;
  } cases[] = {
      {8, 8, false}, {0, 0, false}, {8, 0, false}, {0, 8, false},
      // Right-to-left lines end at the left fringe: without one the column goes.
      {0, 8, true}, {8, 8, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("fringes " + std::to_string(c.left) + "/" + std::to_string(c.right) +
                 (c.reordered ? " reordered" : ""));
    ASSERT_EQ(window_showing((std::string(200, 'a') + "\nb").c_str()), w);
    w->left_fringe_width = c.left, w->right_fringe_width = c.right;
    adjust_frame_glyphs(f);
    redisplay__inhibit_bidi = !c.reordered;
    int64_t want = second_row_start();
    EXPECT_EQ(vmotion(1, 1, 1, w)->bufpos, want);
    lisp_object m = Fcompute_motion(make_fixnum(1), Fcons(make_fixnum(0), make_fixnum(0)), make_fixnum(ZV),
                                    Fcons(make_fixnum(0), make_fixnum(1)), Qnil, Qnil, Qnil);
    EXPECT_EQ(XFIXNUM(Fcar(m)), want);
    EXPECT_EQ(vertical_motion_from_start(true), want) << "in batch";
    EXPECT_EQ(vertical_motion_from_start(false), want);
  }
}

}  // namespace
