// Newline scanning: find_newline in both directions with and without the
// newline cache, across the gap and in multibyte text; the derived scanners;
// quits; the cache's life under `cache-long-scans'; the block scanners; and
// random edits and scans checked against a plain byte-by-byte count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "region-cache.h"
#include "search.h"

namespace {

class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    old = Fcurrent_buffer();
    buf = new_buffer();
    Fset_buffer(buf);
  }
  void TearDown() override {
    Vquit_flag = Qnil;
    Fset_buffer(old);
  }
  static lisp_object new_buffer() {
    static int serial;
    std::string name = " search-" + std::to_string(serial++);
    return Fget_buffer_create(build_string(name.c_str()), Qnil);
  }
  static void fill(const char *text) {
    del_range(BEG, Z);
    insert_string(text);
  }
  static void cache_long_scans(bool on) { BVAR(current_buffer, cache_long_scans) = on ? Qt : Qnil; }
  lisp_object old, buf;
};

struct scan {
  intptr_t result, counted;
};

scan scan_of(intptr_t start, intptr_t end, intptr_t count) {
  scan s;
  intptr_t bytepos;
  s.result = find_newline(start, -1, end, -1, count, &s.counted, &bytepos, false);
  EXPECT_EQ(bytepos, CHAR_TO_BYTE(s.result)) << start << " " << end << " " << count;
  return s;
}

// The same answer counted one byte at a time.
scan naive_scan(intptr_t start, intptr_t end, intptr_t count) {
  if (end == 0) end = count > 0 ? ZV : BEGV;
  intptr_t found = 0, from = CHAR_TO_BYTE(start), to = CHAR_TO_BYTE(end);
  if (count > 0) {
    for (intptr_t b = from; b < to; b++)
      if (FETCH_BYTE(b) == '\n' && ++found == count) return {BYTE_TO_CHAR(b + 1), count};
    return {end, found};
  }
  for (intptr_t b = from; b > to; b--)
    if (FETCH_BYTE(b - 1) == '\n' && ++found == -count) return {BYTE_TO_CHAR(b), count};
  return {end, -found};
}

TEST_F(Search, FindNewlineCountsInBothDirections) {
  struct row {
    intptr_t start, end, count, result, counted;
  };
  // "ab\ncd\n\nef": newlines at 3, 6 and 7, the text ends at 10.
  const row rows[] = {
      {1, 0, 1, 4, 1},    {3, 0, 1, 4, 1},     {1, 0, 2, 7, 2},   {1, 0, 3, 8, 3},    {1, 0, 5, 10, 3},
      {5, 0, -1, 4, -1},  {2, 0, -1, 1, 0},    {10, 0, -2, 7, -2}, {10, 0, -5, 1, -3}, {4, 4, 1, 4, 0},
      {4, 4, -1, 4, 0},   {1, 5, 2, 5, 1},     {9, 4, -3, 4, -2},  {7, 0, 1, 8, 1},    {7, 0, -1, 7, -1},
      {8, 0, -1, 8, -1},  {8, 0, -2, 7, -2},
  };
  // The same answers whatever the gap, the cache and the character widths.
  for (const char *text : {"ab\ncd\n\nef", "\xC3\xA9" "b\ncd\n\n\xE2\x82\xAC" "f"}) {
    for (bool cached : {false, true}) {
      for (intptr_t gap : {1, 3, 4, 7, 10}) {
        cache_long_scans(cached);
        fill(text);
        move_gap_both(gap, CHAR_TO_BYTE(gap));
        for (int pass = 0; pass < 2; pass++)  // the second with what the first taught the cache
          for (const row &r : rows) {
            scan s = scan_of(r.start, r.end, r.count);
            EXPECT_EQ(s.result, r.result) << text << " cached " << cached << " gap " << gap << " row " << r.start
                                          << " " << r.end << " " << r.count;
            EXPECT_EQ(s.counted, r.counted) << text << " cached " << cached << " gap " << gap << " row " << r.start
                                            << " " << r.end << " " << r.count;
          }
        EXPECT_EQ(current_buffer->newline_cache != nullptr, cached);
      }
    }
  }
}

TEST_F(Search, DerivedScannersAndTheAccessiblePortion) {
  fill("ab\ncd\n\nef");
  intptr_t bytepos;
  // find_before_next_newline: the newline itself, or TO.
  EXPECT_EQ(find_before_next_newline(1, 10, 1, &bytepos), 3);
  EXPECT_EQ(bytepos, 3);
  EXPECT_EQ(find_before_next_newline(3, 10, 1, nullptr), 3);
  EXPECT_EQ(find_before_next_newline(1, 10, 2, nullptr), 6);
  EXPECT_EQ(find_before_next_newline(8, 10, 1, nullptr), 10);
  EXPECT_EQ(find_before_next_newline(5, 1, -1, nullptr), 3);
  // find_newline1: forward only, never through the cache.
  intptr_t counted;
  EXPECT_EQ(find_newline1(1, -1, 10, -1, 2, &counted, &bytepos, false), 7);
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(find_newline1(5, -1, 10, -1, -1, &counted, &bytepos, false), 5);
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(find_newline1(4, -1, 4, -1, 1, &counted, &bytepos, false), 4);
  EXPECT_EQ(counted, 0);
  // scan_newline sets point, to LIMIT when too few were found.
  scan_newline(1, 1, 10, 10, 2, false);
  EXPECT_EQ(PT, 7);
  scan_newline(1, 1, 5, 5, 2, false);
  EXPECT_EQ(PT, 5);
  // From point: 0 gives the start of the line, 1 the start of the next.
  temp_set_point(current_buffer, 5);
  intptr_t charpos;
  EXPECT_EQ(scan_newline_from_point(0, &charpos, &bytepos), -1);
  EXPECT_EQ(charpos, 4);
  EXPECT_EQ(scan_newline_from_point(1, &charpos, &bytepos), 1);
  EXPECT_EQ(charpos, 7);
  EXPECT_EQ(scan_newline_from_point(-5, &charpos, &bytepos), -1);
  EXPECT_EQ(charpos, 1);
  // END 0 and the scans stop at the accessible edges.
  Fnarrow_to_region(make_fixnum(4), make_fixnum(8));
  EXPECT_EQ(find_newline_no_quit(4, 4, 5, &bytepos), 8);
  EXPECT_EQ(find_newline_no_quit(8, 8, -5, &bytepos), 4);
  EXPECT_EQ(find_newline_no_quit(5, 5, -1, &bytepos), 4);
  Fwiden();
  EXPECT_EQ(find_newline_no_quit(5, 5, -2, &bytepos), 1);
}

TEST_F(Search, QuitsComeBetweenNewlinesOnlyWhenAllowed) {
  for (bool cached : {false, true}) {
    cache_long_scans(cached);
    fill("a\nb\nc\nd\n");
    Vquit_flag = Qt;
    intptr_t bytepos;
    EXPECT_EQ(find_newline(1, 1, 0, -1, 1, nullptr, &bytepos, true), 3);  // the last one needs no check
    EXPECT_EQ(repr(error_from([] { find_newline(1, 1, 0, -1, 3, nullptr, nullptr, true); })), "(quit)");
    Vquit_flag = Qt;
    EXPECT_EQ(repr(error_from([] { find_newline(9, 9, 0, -1, -3, nullptr, nullptr, true); })), "(quit)");
    Vquit_flag = Qt;
    EXPECT_EQ(find_newline_no_quit(1, 1, 3, &bytepos), 7);
    EXPECT_EQ(find_newline_no_quit(9, 9, -3, &bytepos), 5);
    Vquit_flag = Qnil;
  }
}

TEST_F(Search, CacheLongScansDecidesTheCacheAtTheNextScan) {
  fill("one\ntwo\nthree\n");
  cache_long_scans(true);
  EXPECT_TRUE(NILP(Fnewline_cache_check(Qnil)));  // none made before a scan
  find_newline_no_quit(1, 1, 2, nullptr);
  ASSERT_NE(current_buffer->newline_cache, nullptr);
  lisp_object v = Fnewline_cache_check(Qnil);
  EXPECT_EQ(repr(v), "[[4 8 14] [4 8 14]]");
  cache_long_scans(false);
  EXPECT_TRUE(NILP(Fnewline_cache_check(Qnil)));
  EXPECT_NE(current_buffer->newline_cache, nullptr);  // freed by a scan, not by the setting
  find_newline_no_quit(1, 1, 1, nullptr);
  EXPECT_EQ(current_buffer->newline_cache, nullptr);

  // An indirect buffer uses its base's cache and leaves alone one the base wants.
  buffer *base = current_buffer;
  cache_long_scans(true);
  find_newline_no_quit(1, 1, 1, nullptr);
  lisp_object indirect = Fmake_indirect_buffer(buf, build_string(" search-indirect"), Qnil, Qnil);
  Fset_buffer(indirect);
  cache_long_scans(false);
  find_newline_no_quit(1, 1, 1, nullptr);
  EXPECT_NE(base->newline_cache, nullptr);
  EXPECT_EQ(XBUFFER(indirect)->newline_cache, nullptr);
  // Asked from another buffer, the check reads the base's text.
  Fset_buffer(old);
  EXPECT_EQ(repr(Fnewline_cache_check(indirect)), "[[4 8 14] [4 8 14]]");
  EXPECT_EQ(current_buffer, XBUFFER(old));
  // With the base not wanting one, an indirect buffer that does makes none.
  Fset_buffer(buf);
  cache_long_scans(false);
  find_newline_no_quit(1, 1, 1, nullptr);
  EXPECT_EQ(base->newline_cache, nullptr);
  Fset_buffer(indirect);
  cache_long_scans(true);
  find_newline_no_quit(1, 1, 1, nullptr);
  EXPECT_EQ(base->newline_cache, nullptr);
  EXPECT_EQ(XBUFFER(indirect)->newline_cache, nullptr);
  Fkill_buffer(indirect);
  Fset_buffer(buf);
  EXPECT_EQ(repr(error_from([] { Fnewline_cache_check(make_fixnum(1)); })), "(wrong-type-argument bufferp 1)");
}

TEST_F(Search, LargeCountsAgreeWithThePlainCount) {
  // Lines of 0 to 97 bytes, some with multibyte text, 30000 lines in all.
  std::string text;
  for (int i = 0; i < 30000; i++) {
    for (int j = i * 7 % 97; j > 0; j--) text += i % 5 ? "a" : "\xC3\xA9";
    text += '\n';
  }
  cache_long_scans(false);  // counting whole stretches is for scans without a cache
  insert(text.data(), intptr_t(text.size()));
  for (intptr_t gap : {intptr_t(1), Z / 3, Z - 5}) {
    move_gap_both(gap, CHAR_TO_BYTE(gap));
    for (intptr_t start : {intptr_t(1), intptr_t(777), Z / 2})
      for (intptr_t count : {64, 65, 1000, 4097, 12345, 29999, 30000, 40000}) {
        scan got = scan_of(start, 0, count), want = naive_scan(start, 0, count);
        EXPECT_EQ(got.result, want.result) << gap << " " << start << " " << count;
        EXPECT_EQ(got.counted, want.counted) << gap << " " << start << " " << count;
      }
    // The same backward, where whole stretches are counted from their top.
    for (intptr_t start : {Z, Z - 777, Z / 2})
      for (intptr_t count : {-64, -65, -1000, -4097, -12345, -29999, -30000, -40000}) {
        scan got = scan_of(start, 0, count), want = naive_scan(start, 0, count);
        EXPECT_EQ(got.result, want.result) << gap << " " << start << " " << count;
        EXPECT_EQ(got.counted, want.counted) << gap << " " << start << " " << count;
      }
  }
}

// The block scanners against a byte-by-byte count: windows that start and end
// off the 16-byte blocks and the 4096-byte chunks, newlines on both sides of
// those edges, counts that stop inside a block or a chunk or are never met.
TEST(NewlineBlocks, NthNewlineAgreesWithAByteCount) {
  std::mt19937 rng(142);
  std::string edges(9000, 'x'), dense(9000, '\n'), lines;
  for (int at : {0, 1, 15, 16, 17, 31, 32, 4079, 4095, 4096, 4097, 4111, 8191, 8192, 8999}) edges[size_t(at)] = '\n';
  while (lines.size() < 9000) lines += rng() % 25 ? 'y' : '\n';
  const struct {
    const char *name;
    const std::string &text;
  } texts[] = {{"edges", edges}, {"dense", dense}, {"lines", lines}};
  const struct {
    intptr_t from, n;
  } windows[] = {{0, 9000}, {1, 8999}, {3, 15}, {0, 16}, {17, 4096}, {5, 8190}, {4095, 2}, {100, 0}, {9, 4200}};
  for (const auto &t : texts)
    for (const auto &w : windows) {
      auto *p = reinterpret_cast<const unsigned char *>(t.text.data()) + w.from;
      std::vector<intptr_t> at;  // offsets of the window's newlines
      for (intptr_t i = 0; i < w.n; i++)
        if (p[i] == '\n') at.push_back(i);
      intptr_t total = intptr_t(at.size());
      ASSERT_EQ(count_newline_bytes(p, w.n), total) << t.name << " " << w.from;
      for (intptr_t count : {intptr_t(1), intptr_t(2), intptr_t(63), intptr_t(64), intptr_t(65), total / 2, total - 1,
                             total, total + 1, total + 100}) {
        if (count < 1) continue;
        SCOPED_TRACE(std::string(t.name) + " from " + std::to_string(w.from) + " n " + std::to_string(w.n) +
                     " count " + std::to_string(count));
        intptr_t seen = -1;
        const unsigned char *fwd = nth_newline_forward(p, w.n, count, &seen);
        if (count <= total) {
          EXPECT_EQ(fwd, p + at[size_t(count - 1)]);
          EXPECT_EQ(seen, count);
        } else {
          EXPECT_EQ(fwd, nullptr);
          EXPECT_EQ(seen, total);
        }
        seen = -1;
        const unsigned char *back = nth_newline_backward(p, w.n, count, &seen);
        if (count <= total) {
          EXPECT_EQ(back, p + at[size_t(total - count)]);
          EXPECT_EQ(seen, count);
        } else {
          EXPECT_EQ(back, nullptr);
          EXPECT_EQ(seen, total);
        }
      }
    }
}

// Random edits and scans in two buffers with the same text, one with the
// cache and one without, checked against the byte-by-byte count.
TEST_F(Search, RandomEditsAndScansAgreeWithAndWithoutTheCache) {
  lisp_object plain = new_buffer();
  XBUFFER(plain)->cache_long_scans_ = Qnil;
  cache_long_scans(true);
  std::mt19937 rng(50);
  auto pick = [&](intptr_t lo, intptr_t hi) { return std::uniform_int_distribution<intptr_t>(lo, hi)(rng); };
  const char *pieces[] = {"\n", "a", "\xC3\xA9", "\n\n", "xyz"};
  for (int step = 0; step < 1500; step++) {
    // The same edit in both buffers.
    intptr_t z = Z;
    int kind = int(pick(0, 9));
    intptr_t from = pick(BEG, z), to = pick(from, std::min(z, from + 40));
    std::string text;
    intptr_t n = kind == 0 ? pick(100, 600) : pick(1, 12);  // now and then a long line
    for (intptr_t i = 0; i < n; i++) text += kind == 0 ? "a" : pieces[pick(0, 4)];
    for (lisp_object b : {buf, plain}) {
      Fset_buffer(b);
      if (kind < 4) {
        del_range(from, to);
      } else {
        temp_set_point(current_buffer, from);
        insert(text.data(), intptr_t(text.size()));
      }
    }
    // Scans from the same place in both, and the naive count.
    intptr_t start = pick(BEG, Z), count = pick(-4, 4);
    if (count == 0) count = 1;
    intptr_t end = pick(0, 2) == 0 ? 0 : count > 0 ? pick(start, Z) : pick(BEG, start);
    Fset_buffer(plain);
    scan without = scan_of(start, end, count);
    Fset_buffer(buf);
    scan with = scan_of(start, end, count), want = naive_scan(start, end, count);
    ASSERT_EQ(with.result, want.result) << "step " << step << ": " << start << " " << end << " " << count;
    ASSERT_EQ(with.counted, want.counted) << "step " << step;
    ASSERT_EQ(without.result, want.result) << "step " << step;
    ASSERT_EQ(without.counted, want.counted) << "step " << step;
    ASSERT_EQ(region_cache_fault(current_buffer->newline_cache), nullptr) << "step " << step;
    ASSERT_EQ(XBUFFER(plain)->newline_cache, nullptr);
  }
  lisp_object v = Fnewline_cache_check(Qnil);
  EXPECT_FALSE(NILP(Fequal(AREF(v, 0), AREF(v, 1))));
  EXPECT_GT(ASIZE(AREF(v, 0)), 10);
  Fkill_buffer(plain);
}

}  // namespace
