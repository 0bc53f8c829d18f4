// Line counting for the display: display_count_lines forward and backward
// over both sides of the gap, with counts that stop inside a block or never
// stop, checked against a byte-by-byte count.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "insdel.h"
#include "iterator.h"
#include "lisp_world.h"

namespace {

class LineCount : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    old = Fcurrent_buffer();
    Fset_buffer(Fget_buffer_create(build_string(" line-count"), Qnil));
    del_range(BEG, Z);
  }
  void TearDown() override {
    BVAR(current_buffer, selective_display) = Qnil;
    Fset_buffer(old);
  }
  lisp_object old;
};

struct counted {
  ptrdiff_t result, pos;
};

// What display_count_lines answers, one byte at a time.
counted plain_count(ptrdiff_t start, ptrdiff_t limit, ptrdiff_t count, bool cr_ends) {
  auto ends = [&](ptrdiff_t b) { return FETCH_BYTE(b) == '\n' || (cr_ends && FETCH_BYTE(b) == '\r'); };
  ptrdiff_t found = 0;
  if (count > 0) {
    for (ptrdiff_t b = start; b < limit; b++)
      if (ends(b) && ++found == count) return {count, b + 1};
  } else {
    for (ptrdiff_t b = start; b > limit; b--)
      if (ends(b - 1) && ++found == -count) return {found - 1, b};
  }
  return {found, limit};
}

TEST_F(LineCount, AgreesWithAByteCountAcrossTheGapAndBlockEdges) {
  // Short lines, a run of empty ones longer than a chunk, long lines, and
  // carriage returns for selective display.
  std::mt19937 rng(1420);
  std::string text;
  while (text.size() < 6000) text += rng() % 25 ? 'a' : rng() % 4 ? '\n' : '\r';
  text += std::string(5000, '\n');
  while (text.size() < 20000) text += rng() % 300 ? 'b' : '\n';
  insert(text.data(), ptrdiff_t(text.size()));
  const ptrdiff_t starts[] = {BEG_BYTE, 2, 17, 4097, 6001, 8000, 11001, 15000, Z_BYTE - 1, Z_BYTE};
  const ptrdiff_t counts[] = {1, 2, 3, 63, 64, 65, 100, 257, 4100, 100000};
  for (ptrdiff_t gap : {BEG, ptrdiff_t(16), ptrdiff_t(4097), ptrdiff_t(6500), ptrdiff_t(12000), Z}) {
    move_gap_both(gap, gap);
    for (bool cr : {false, true}) {
      BVAR(current_buffer, selective_display) = cr ? Qt : Qnil;
      for (ptrdiff_t start : starts)
        for (ptrdiff_t limit : {BEG_BYTE, ptrdiff_t(6000), ptrdiff_t(10999), Z_BYTE})
          for (ptrdiff_t n : counts) {
            ptrdiff_t count = limit >= start ? n : -n;
            SCOPED_TRACE("gap " + std::to_string(gap) + (cr ? " selective" : "") + " from " +
                         std::to_string(start) + " to " + std::to_string(limit) + " count " + std::to_string(count));
            counted want = plain_count(start, limit, count, cr);
            ptrdiff_t pos = -1;
            EXPECT_EQ(display_count_lines(start, limit, count, &pos), want.result);
            EXPECT_EQ(pos, want.pos);
          }
    }
  }
}

}  // namespace
