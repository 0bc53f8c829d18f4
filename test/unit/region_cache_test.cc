// Region caches: a table of marking, querying and editing cases, and a
// randomized run beside a per-character reference that forgets what the
// cache's invalidation forgets, with the cache checker after every step.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "insdel.h"
#include "lisp_world.h"
#include "region-cache.h"

namespace {

// Drives a region cache over a real buffer and checks what it reports after marks, edits and
// queries, in a fixed table, in a randomized run and with deliberately spoiled fields. The fixture
// owns one cache, and its edit helpers announce each change to the cache before touching the text,
// an order all the tests depend on. The reference model keeps one flag per character and receives
// the same marks and announcements, so its answers can be compared with the cache's.
// region_cache_fault returns null for a consistent cache and otherwise a message naming the broken
// rule, which the last test matches word for word.
class RegionCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { reset(100); }
  void TearDown() override {
    if (cache) free_region_cache(cache);
  }
  // A fresh buffer of LENGTH characters and a fresh cache.
  void reset(intptr_t length) {
    // A new number for each call gives each buffer a name of its own, so Fget_buffer_create makes
    // a buffer and does not return one holding an earlier row's text.
    static int serial;
    std::string name = "region-cache-" + std::to_string(serial++);
    Fset_buffer(Fget_buffer_create(build_string(name.c_str()), Qnil));
    if (length) insert(std::string(size_t(length), 'x').data(), length);
    if (cache) free_region_cache(cache);
    cache = new_region_cache();
  }
  // Edits made as the change protocol makes them: the invalidation first.
  void insert_at(intptr_t pos, intptr_t n) {
    // The counts are the characters before and after the change, and are taken while Z still
    // describes the old text. Inserting at 15 in 100 characters (Z is 101) passes 14 and 86.
    invalidate_region_cache(current_buffer, cache, pos - BEG, Z - pos);
    PT = pos;
    // Character and byte positions agree because the tests insert only one-byte letters.
    PT_BYTE = pos;
    insert(std::string(size_t(n), 'y').data(), n);
  }
  void delete_range(intptr_t from, intptr_t to) {
    // The deleted characters belong to neither count: deleting 12..18 with Z at 101 passes 11
    // before and 83 after.
    invalidate_region_cache(current_buffer, cache, from - BEG, Z - to);
    del_range(from, to);
  }
  void know(intptr_t start, intptr_t end) { know_region_cache(current_buffer, cache, start, end); }
  region_cache *cache = nullptr;
};

// One expected answer. A forward query looks at the character after POS and NEXT is where its run
// ends; a backward query looks at the character before POS and NEXT is where its run starts. With
// 10..20 known, position 20 is therefore 0 forward and 1 backward.
struct query {
  bool forward;
  intptr_t pos;
  int value;
  intptr_t next;
};

TEST_F(RegionCache, MarkingEditingAndQuerying) {
  enum kind { KNOW, INSERT, DELETE };
  struct op {
    kind k;
    intptr_t a, b;  // KNOW a..b; INSERT b characters at a; DELETE a..b
  };
  struct row {
    const char *what;
    std::vector<op> ops;
    std::vector<query> queries;
    // The boundary at BEG is counted, and the end of the text has none. Knowing 10..20 gives 3 (at
    // 1, 10 and 20), and knowing the whole text gives 1.
    intptr_t boundaries;  // cache_len afterwards
  };
  const row rows[] = {
      {"fresh cache", {},
       {{true, 1, 0, 101}, {true, 50, 0, 101}, {false, 50, 0, 1}, {false, 101, 0, 1}, {true, 101, 0, 101},
        {false, 1, 0, 1}},
       1},
      {"one known run", {{KNOW, 10, 20}},
       {{true, 12, 1, 20}, {true, 5, 0, 10}, {false, 20, 1, 10}, {false, 1, 0, 1}, {true, 10, 1, 20},
        {true, 20, 0, 101}, {false, 10, 0, 1}, {false, 21, 0, 20}, {true, 1, 0, 10}, {false, 101, 0, 20}},
       3},
      {"adjacent runs merge", {{KNOW, 10, 20}, {KNOW, 20, 30}}, {{true, 10, 1, 30}, {false, 30, 1, 10}}, 3},
      {"overlapping runs merge", {{KNOW, 10, 20}, {KNOW, 15, 25}, {KNOW, 5, 12}},
       {{true, 5, 1, 25}, {false, 25, 1, 5}}, 3},
      {"a bridge joins two runs", {{KNOW, 10, 20}, {KNOW, 30, 40}, {KNOW, 20, 30}},
       {{true, 11, 1, 40}, {false, 40, 1, 10}}, 3},
      {"known from BEG", {{KNOW, 1, 20}}, {{true, 1, 1, 20}, {false, 20, 1, 1}, {false, 2, 1, 1}}, 2},
      {"known to Z", {{KNOW, 50, 101}}, {{true, 50, 1, 101}, {false, 101, 1, 50}, {true, 101, 0, 101}}, 2},
      {"the whole text in two steps", {{KNOW, 50, 101}, {KNOW, 1, 50}},
       {{true, 1, 1, 101}, {false, 101, 1, 1}}, 1},
      {"insertion inside a known run", {{KNOW, 10, 20}, {INSERT, 15, 5}},
       {{true, 10, 1, 15}, {true, 15, 0, 20}, {true, 20, 1, 25}, {false, 25, 1, 20}, {false, 20, 0, 15},
        {true, 25, 0, 106}},
       5},
      {"insertion at the start of a known run", {{KNOW, 10, 20}, {INSERT, 10, 3}},
       {{true, 1, 0, 13}, {true, 13, 1, 23}}, 3},
      {"deletion inside a known run collapses it", {{KNOW, 10, 20}, {DELETE, 12, 18}},
       {{true, 10, 1, 14}, {false, 14, 1, 10}, {true, 14, 0, 95}}, 3},
      {"deletion to Z from inside a known run", {{KNOW, 10, 50}, {DELETE, 45, 101}},
       {{true, 10, 1, 45}, {false, 45, 1, 10}, {true, 45, 0, 45}}, 2},
      {"deletion of a whole known run", {{KNOW, 10, 20}, {DELETE, 8, 22}},
       {{true, 1, 0, 87}, {false, 87, 0, 1}}, 1},
      {"deletion to Z", {{KNOW, 10, 20}, {KNOW, 60, 101}, {DELETE, 50, 101}},
       {{true, 15, 1, 20}, {true, 20, 0, 50}, {false, 50, 0, 20}, {true, 50, 0, 50}}, 3},
      {"two edits before one repair", {{KNOW, 1, 101}, {INSERT, 30, 2}, {DELETE, 60, 65}},
       // Everything between the unchanged head and tail is forgotten.
       {{true, 1, 1, 30}, {true, 30, 0, 60}, {true, 60, 1, 98}, {false, 98, 1, 60}, {false, 60, 0, 30}}, 3},
      {"a far change repairs first", {{KNOW, 1, 701}, {INSERT, 5, 1}, {INSERT, 650, 1}},
       {{true, 1, 1, 5}, {true, 5, 0, 6}, {true, 6, 1, 650}, {true, 650, 0, 651}, {true, 651, 1, 703}}, 5},
  };
  for (const row &r : rows) {
    // The early-repair row needs edits more than 500 characters apart, which 100 characters cannot
    // hold. There the insertion at 650 makes the cache settle the one at 5 first, so only 5..6 and
    // 650..651 are forgotten, not everything between.
    reset(std::string(r.what) == "a far change repairs first" ? 700 : 100);
    for (const op &o : r.ops) {
      if (o.k == KNOW) know(o.a, o.b);
      if (o.k == INSERT) insert_at(o.a, o.b);
      if (o.k == DELETE) delete_range(o.a, o.b);
      ASSERT_STREQ(region_cache_fault(cache), nullptr) << r.what;
    }
    for (const query &q : r.queries) {
      // Starts at a value that is no position, so a query that fails to store NEXT is caught.
      intptr_t next = -1;
      int value = q.forward ? region_cache_forward(current_buffer, cache, q.pos, &next)
                            : region_cache_backward(current_buffer, cache, q.pos, &next);
      EXPECT_EQ(value, q.value) << r.what << (q.forward ? ": forward at " : ": backward at ") << q.pos;
      EXPECT_EQ(next, q.next) << r.what << (q.forward ? ": forward at " : ": backward at ") << q.pos;
    }
    // Read after the queries, because an edit is only noted until a later call repairs the
    // boundaries.
    EXPECT_EQ(cache->cache_len, r.boundaries) << r.what;
    EXPECT_STREQ(region_cache_fault(cache), nullptr) << r.what;
  }
  // NEXT is optional.
  EXPECT_EQ(region_cache_forward(current_buffer, cache, 1, nullptr), 1);
}

// What the cache must know, character by character: the text as of the last
// repair, with the same unchanged counts and the same early-repair rule.
struct reference_cache {
  // Starts empty with both counts 0, so the first revalidate sizes it to the text with nothing
  // known.
  std::vector<char> known;  // for positions BEG .. BEG + size - 1
  intptr_t beg_unchanged = 0, end_unchanged = 0;

  void revalidate(intptr_t z) {
    intptr_t old_len = intptr_t(known.size());
    // After a repair both counts equal the length, so their sum exceeds it and there is nothing to
    // do. The test must be strict: one insertion into a repaired cache leaves a sum exactly equal
    // to the old length.
    if (beg_unchanged + end_unchanged > old_len) return;
    intptr_t len = z - BEG;
    // The kept head and tail must fit in the new text without overlapping, or the copies below
    // would run into each other.
    ASSERT_LE(beg_unchanged + end_unchanged, len);
    // Whatever neither copy covers stays 0, that is, forgotten. After 5 characters go in at 15 of
    // 100, the head is 14, the tail 86 and the new length 105, so positions 15..19 are unknown.
    std::vector<char> now(size_t(len), 0);
    std::copy(known.begin(), known.begin() + beg_unchanged, now.begin());
    std::copy(known.end() - end_unchanged, known.end(), now.end() - end_unchanged);
    known = now;
    beg_unchanged = end_unchanged = len;
  }
  void invalidate(intptr_t head, intptr_t tail, intptr_t z) {
    // Uses the counts from before this change and the Z from before the edit. The first test finds
    // the new change more than 500 before the region already noted, the second more than 500 after
    // it. In the 700-character row, the second insertion gives 650 - 6 = 644, so the first is
    // settled on its own.
    if ((BEG + beg_unchanged) - (z - tail) > 500 || (BEG + head) - (z - end_unchanged) > 500) revalidate(z);
    // Pending edits merge into one region, from the earliest start to the latest end. Inserting 2
    // at 30 and then deleting 60..65 of 100 known characters leaves a head of 29 and a tail of 38,
    // so 30..60 is forgotten in the 97 that remain.
    beg_unchanged = std::min(beg_unchanged, head);
    end_unchanged = std::min(end_unchanged, tail);
  }
  void know(intptr_t start, intptr_t end, intptr_t z) {
    // Repairing first makes the array match the current text; otherwise the positions would index
    // the old one.
    revalidate(z);
    for (intptr_t p = start; p < end; p++) known[size_t(p - BEG)] = 1;
  }
  int at(intptr_t p) const { return known[size_t(p - BEG)]; }
  int forward(intptr_t pos, intptr_t z, intptr_t *next) {
    revalidate(z);
    // The comma stores Z through NEXT and returns 0. NEXT may not be null here, unlike in the
    // cache's own functions.
    if (pos >= z) return *next = z, 0;
    int v = at(pos);
    intptr_t p = pos;
    while (p < z && at(p) == v) p++;
    *next = p;
    return v;
  }
  int backward(intptr_t pos, intptr_t z, intptr_t *next) {
    revalidate(z);
    if (pos <= BEG) return *next = BEG, 0;
    // Judges the character before POS, so a query at the end of a known run still answers 1.
    int v = at(pos - 1);
    intptr_t p = pos - 1;
    while (p > BEG && at(p - 1) == v) p--;
    *next = p;
    return v;
  }
};

TEST_F(RegionCache, RandomEditsAgreeWithAReference) {
  // The fixed seed makes a failing run and step repeatable with the same standard library; the
  // distribution's mapping may differ between libraries.
  std::mt19937 rng(20261227);
  auto uniform = [&](intptr_t lo, intptr_t hi) { return std::uniform_int_distribution<intptr_t>(lo, hi)(rng); };
  for (int run = 0; run < 6; run++) {
    reset(uniform(0, 1500));
    reference_cache ref;
    for (int step = 0; step < 1500; step++) {
      // Kept from before the step's edit, since the reference's counts must be those of the old
      // text, as insert_at and delete_range compute them.
      intptr_t z = Z;
      int what = int(uniform(0, 99));
      std::string doing;
      if (what < 30) {
        // The start may be Z, which makes the mark empty.
        intptr_t s = uniform(BEG, z), e = std::min(z, s + uniform(0, 60));
        doing = "know " + std::to_string(s) + ".." + std::to_string(e);
        know(s, e);
        ref.know(s, e, z);
      } else if (what < 45) {
        // Two of the fifteen insertion draws go up to 900 characters, so that changes can land far
        // enough apart to trigger the early repair; a count of 0 is allowed too.
        intptr_t at = uniform(BEG, z), n = uniform(0, what < 43 ? 20 : 900);
        doing = "insert " + std::to_string(n) + " at " + std::to_string(at);
        ref.invalidate(at - BEG, z - at, z);
        insert_at(at, n);
      } else if (what < 60) {
        intptr_t from = uniform(BEG, z), to = std::min(z, from + uniform(0, what < 58 ? 20 : 1200));
        doing = "delete " + std::to_string(from) + ".." + std::to_string(to);
        ref.invalidate(from - BEG, z - to, z);
        delete_range(from, to);
      } else {
        bool forward = what < 80;
        intptr_t pos = uniform(BEG, z), next = -1, ref_next = -1;
        int value = forward ? region_cache_forward(current_buffer, cache, pos, &next)
                            : region_cache_backward(current_buffer, cache, pos, &next);
        int ref_value = forward ? ref.forward(pos, z, &ref_next) : ref.backward(pos, z, &ref_next);
        doing = std::string(forward ? "forward at " : "backward at ") + std::to_string(pos);
        ASSERT_EQ(value, ref_value) << "run " << run << " step " << step << ": " << doing;
        ASSERT_EQ(next, ref_next) << "run " << run << " step " << step << ": " << doing;
      }
      ASSERT_STREQ(region_cache_fault(cache), nullptr) << "run " << run << " step " << step << ": " << doing;
      // A scan's queries: run after run up to the end, then back.
      if (step % 25 == 0) {
        for (bool forward : {true, false}) {
          for (intptr_t pos = forward ? BEG : Z, steps = 0;; steps++) {
            intptr_t next = -1, ref_next = -1;
            int value = forward ? region_cache_forward(current_buffer, cache, pos, &next)
                                : region_cache_backward(current_buffer, cache, pos, &next);
            // Uses the current Z and not the saved one, because this step may have changed the
            // length.
            int ref_value = forward ? ref.forward(pos, Z, &ref_next) : ref.backward(pos, Z, &ref_next);
            ASSERT_EQ(value, ref_value) << "run " << run << " step " << step << ", sweep at " << pos;
            ASSERT_EQ(next, ref_next) << "run " << run << " step " << step << ", sweep at " << pos;
            // A query at the end of its direction returns the position it was given, which ends
            // the sweep. Every other step moves at least one character, so the limit of Z steps
            // only stops a runaway loop.
            if (next == pos || steps > Z) break;
            pos = next;
          }
        }
      }
    }
  }
}

TEST_F(RegionCache, CheckerFindsBrokenCaches) {
  know(10, 20);
  ASSERT_STREQ(region_cache_fault(cache), nullptr);
  ASSERT_EQ(cache->cache_len, 3);
  // The rows below index the slots directly, which reaches boundaries 0 to 2 only while the gap
  // lies behind them.
  ASSERT_EQ(cache->gap_start, 3);  // all three boundaries lie before the gap
  const region_cache good = *cache;
  // The fields and the slots are saved separately, and both are put back after each row.
  const std::vector<cache_boundary> slots(cache->boundaries, cache->boundaries + 3);
  cache_boundary *bd = cache->boundaries;
  struct row {
    const char *fault;
    // Runs only when its row is reached, and breaks a single field of a sound cache, so the
    // reported fault can be tied to that field.
    std::function<void()> spoil;
  };
  const row rows[] = {
      {"neighbouring boundaries with equal values", [&] { bd[1].value = 0; }},
      {"boundary value not 0 or 1", [&] { bd[1].value = 2; }},
      {"boundaries not ascending", [&] { bd[1].pos = 0; }},
      {"boundary 0 not at BEG", [&] { bd[0].pos = 3; }},
      {"boundary at or after the end of the cached text", [&] { bd[2].pos = 100; }},
      {"unchanged counts outside the cached text", [&] { cache->beg_unchanged = 500; }},
      {"gap outside the boundary array or boundary 0 after it", [&] { cache->gap_start = 0; }},
      {"cached text bounds wrong", [&] { cache->buffer_beg = 2; }},
  };
  for (const row &r : rows) {
    r.spoil();
    EXPECT_STREQ(region_cache_fault(cache), r.fault);
    *cache = good;
    std::copy(slots.begin(), slots.end(), cache->boundaries);
    // Confirms the restoration, so that no row inherits damage from the one before and TearDown
    // frees an intact cache.
    ASSERT_STREQ(region_cache_fault(cache), nullptr);
  }
}

}  // namespace
