// Buffer text: gap motion and growth, the anchor byte, the modification
// counters, insertion at point and deletion with point and markers.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

class Insdel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    static int serial;
    std::string name = "insdel-" + std::to_string(serial++);
    buf = Fget_buffer_create(build_string(name.c_str()), Qnil);
    set_buffer_internal_1(XBUFFER(buf));
  }
  void TearDown() override {
    Vquit_flag = Qnil;
    gap_motion_inject_quit(0);
  }
  lisp_object buf;
};

void insert_text(const std::string &s, intptr_t nchars = -1) {
  insert_1_both(s.data(), nchars < 0 ? intptr_t(s.size()) : nchars, intptr_t(s.size()), false, true, false);
}

// The whole text, read byte by byte around the gap.
std::string text() {
  std::string s;
  for (intptr_t p = BEG_BYTE; p < Z_BYTE; p++) s += char(FETCH_BYTE(p));
  return s;
}

bool anchor_ok() { return GAP_SIZE == 0 || *GPT_ADDR() == 0; }

void set_point(intptr_t charpos, intptr_t bytepos) {
  PT = charpos;
  PT_BYTE = bytepos;
}

TEST_F(Insdel, GapGrowth) {
  intptr_t before = GAP_SIZE;
  make_gap(-5);
  EXPECT_EQ(GAP_SIZE, before);
  make_gap(10);  // an empty buffer: 10 wanted, plus 2000
  EXPECT_EQ(GAP_SIZE, before + 2010);

  std::string big(640000, 'x');
  insert_text(big);
  intptr_t gap = GAP_SIZE;
  make_gap(10);  // (Z - BEG) / 64 = 10000 wanted, plus 2000
  EXPECT_EQ(GAP_SIZE, gap + 12000);
  EXPECT_EQ(Z, 640001);
  EXPECT_EQ(text(), big);
  EXPECT_EQ(*(BEG_ADDR() + (Z_BYTE - BEG_BYTE) + GAP_SIZE), 0);  // the byte after the text
}

TEST_F(Insdel, GrowingKeepsTextAroundAnInnerGap) {
  insert_text("abcdef");
  set_point(4, 4);
  insert_text("XY");  // the gap now sits after "abcXY"
  EXPECT_EQ(GPT, 6);
  make_gap(5000);
  EXPECT_EQ(GPT, 6);
  EXPECT_EQ(text(), "abcXYdef");
  EXPECT_TRUE(anchor_ok());
}

TEST_F(Insdel, InsertionAtPointMovesTheGapAndPoint) {
  insert_text("hello");
  EXPECT_EQ(PT, 6);
  set_point(1, 1);
  insert_text(">> ");
  EXPECT_EQ(text(), ">> hello");
  EXPECT_EQ(PT, 4);
  EXPECT_EQ(GPT, 4);
  EXPECT_EQ(ZV, Z);
  EXPECT_TRUE(anchor_ok());
  set_point(9, 9);
  insert_text("!");
  EXPECT_EQ(text(), ">> hello!");
  EXPECT_TRUE(anchor_ok());
  insert_1_both("", 0, 0, false, true, false);  // nothing at all
  EXPECT_EQ(Z, 10);
}

TEST_F(Insdel, ModificationCounterGrowsWithTheBitLength) {
  intptr_t m = MODIFF;
  insert_text("a");
  EXPECT_EQ(MODIFF, m + 1);
  EXPECT_EQ(CHARS_MODIFF, MODIFF);
  m = MODIFF;
  insert_text(std::string(1000, 'b'));
  EXPECT_EQ(MODIFF, m + 10);
  m = MODIFF;
  del_range_2(3, 3, 3, 3, false);
  EXPECT_EQ(MODIFF, m + 1);
  intptr_t c = 0;
  modiff_incr(&c, 3);
  EXPECT_EQ(c, 2);
}

TEST_F(Insdel, MultibyteTextCountsCharactersAndBytes) {
  // e-acute (2 bytes) and alpha (2 bytes) between ASCII letters
  std::string s = "a\xC3\xA9" "b\xCE\xB1";
  insert_text(s, 4);
  EXPECT_EQ(Z, 5);
  EXPECT_EQ(Z_BYTE, 7);
  EXPECT_EQ(PT_BYTE, 7);
  move_gap_both(2, 2);
  EXPECT_EQ(text(), s);
  move_gap_both(4, 5);
  EXPECT_EQ(GPT_BYTE, 5);
  EXPECT_EQ(text(), s);
}

TEST_F(Insdel, DeletionMovesPointAndReturnsTheText) {
  insert_text("0123456789");
  set_point(8, 8);
  lisp_object gone = del_range_2(3, 3, 6, 6, true);  // "234", before point
  EXPECT_EQ(std::string(SSDATA(gone), SBYTES(gone)), "234");
  EXPECT_EQ(text(), "0156789");
  EXPECT_EQ(PT, 5);
  EXPECT_TRUE(anchor_ok());

  set_point(3, 3);
  del_range_2(2, 2, 5, 5, false);  // contains point
  EXPECT_EQ(PT, 2);
  EXPECT_EQ(text(), "0789");
  EXPECT_EQ(del_range_2(1, 1, 2, 2, false), Qnil);
  EXPECT_EQ(PT, 1);

  // A range on both sides of the gap comes back whole.
  insert_text("abc");
  move_gap_both(3, 3);
  gone = del_range_2(2, 2, 5, 5, true);
  EXPECT_EQ(std::string(SSDATA(gone), SBYTES(gone)), "bc7");
  EXPECT_EQ(text(), "a89");
  EXPECT_EQ(Z, 4);
  EXPECT_EQ(ZV, 4);
}

TEST_F(Insdel, MarkersOnTheChainFollowChanges) {
  insert_text("abcdef");
  lisp_object kept = Fmake_marker(), advancing = Fmake_marker(), later = Fmake_marker();
  lisp_marker *k = XMARKER(kept), *a = XMARKER(advancing), *l = XMARKER(later);
  for (lisp_marker *m : {k, a, l}) m->buf = current_buffer;
  k->charpos = k->bytepos = 3;
  a->charpos = a->bytepos = 3;
  a->flags |= MARKER_INSERTION_TYPE;
  l->charpos = l->bytepos = 6;
  k->next = a;
  a->next = l;
  current_buffer->text->markers = k;

  set_point(3, 3);
  insert_text("XY");
  EXPECT_EQ(k->charpos, 3);
  EXPECT_EQ(a->charpos, 5);
  EXPECT_EQ(l->charpos, 8);
  insert_1_both("Z", 1, 1, false, true, true);  // before markers, at the advancing one
  EXPECT_EQ(k->charpos, 3);
  EXPECT_EQ(a->charpos, 6);
  EXPECT_EQ(l->charpos, 9);

  del_range_2(2, 2, 7, 7, false);
  EXPECT_EQ(k->charpos, 2);
  EXPECT_EQ(a->charpos, 2);
  EXPECT_EQ(l->charpos, 4);
  current_buffer->text->markers = nullptr;
}

TEST_F(Insdel, QuitBeforeALongMoveLeavesTheGapAndSignals) {
  std::string big(100000, 'q');
  insert_text(big);
  Vquit_flag = Qt;
  lisp_object err = error_from([] { move_gap_both(1, 1); });
  EXPECT_EQ(CAR_SAFE(err), Qquit);
  EXPECT_EQ(GPT, 100001);
  EXPECT_EQ(Vquit_flag, Qnil);
  move_gap_both(1, 1);
  EXPECT_EQ(GPT, 1);
  EXPECT_EQ(text(), big);
  EXPECT_TRUE(anchor_ok());
}

TEST_F(Insdel, QuitDuringALongMoveStopsAfterWholeSteps) {
  // A quit requested after some steps: the gap stops where the last whole
  // 32000-byte step left it, on a character boundary, and quit is signalled.
  // The 3-byte characters make a plain 32000-byte step end inside one.
  std::string euros;
  for (int i = 0; i < 40000; i++) euros += "\xE2\x82\xAC";
  struct row {
    const char *what;
    std::string text;
    intptr_t nchars, start, target;  // gap at START, moved towards TARGET
    int steps;
    intptr_t stop_byte;
  };
  const row rows[] = {
      {"ASCII, left", std::string(100000, 'q'), 100000, 100001, 1, 2, 100001 - 64000},
      {"ASCII, right", std::string(100000, 'q'), 100000, 1, 100001, 1, 1 + 32000},
      {"multibyte, left", euros, 40000, 40001, 1, 1, 1 + 120000 - 32001},
      {"multibyte, right", euros, 40000, 1, 40001, 2, 1 + 64002},
  };
  for (const row &r : rows) {
    SetUp();
    insert_text(r.text, r.nchars);
    intptr_t start_byte = r.start == 1 ? 1 : Z_BYTE, target_byte = r.target == 1 ? 1 : Z_BYTE;
    move_gap_both(r.start, start_byte);
    gap_motion_inject_quit(r.steps);
    lisp_object err = error_from([&] { move_gap_both(r.target, target_byte); });
    EXPECT_EQ(CAR_SAFE(err), Qquit) << r.what;
    EXPECT_EQ(GPT_BYTE, r.stop_byte) << r.what;
    EXPECT_EQ(buffer_text_fault(current_buffer), nullptr) << r.what;  // GPT agrees with GPT_BYTE
    EXPECT_EQ(text(), r.text) << r.what;
    move_gap_both(r.target, target_byte);
    EXPECT_EQ(GPT, r.target) << r.what;
  }
}

TEST_F(Insdel, InhibitShrinkingKeepsTheOldGapReadable) {
  insert_text("abcdefgh");
  current_buffer->text->inhibit_shrinking = true;
  del_range_2(3, 3, 5, 5, false);
  EXPECT_EQ(*GPT_ADDR(), 'c');  // the deleted bytes are still there
  current_buffer->text->inhibit_shrinking = false;
  del_range_2(3, 3, 4, 4, false);
  EXPECT_TRUE(anchor_ok());
  EXPECT_EQ(text(), "abfgh");
}

TEST_F(Insdel, OversizedGrowthSignalsWithoutChange) {
  intptr_t gap = GAP_SIZE;
  EXPECT_TRUE(signals_matching([] { make_gap(BUF_BYTES_MAX); }, "Maximum buffer size exceeded"));
  EXPECT_EQ(GAP_SIZE, gap);
}

}  // namespace
