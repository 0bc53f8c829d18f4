// Buffer text: gap motion and growth, the anchor byte, the modification
// counters, insertion at point and deletion with point and markers.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "data.h"
#include "insdel.h"
#include "intervals.h"
#include "lread.h"
#include "region-cache.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Each test works in a newly named buffer, which SetUp makes current. A test may also call SetUp
// itself to get another fresh buffer halfway through.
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
    // A test that stops early could leave a pending quit or an armed injection behind, and the
    // next test would then be interrupted.
    Vquit_flag = Qnil;
    gap_motion_inject_quit(0);
  }
  lisp_object buf;
};

// Inserts at point. Without nchars the byte count serves as the character count, which is right
// only for one-byte characters; multibyte text must pass its own count.
void insert_text(const std::string &s, intptr_t nchars = -1) {
  insert_1_both(s.data(), nchars < 0 ? intptr_t(s.size()) : nchars, intptr_t(s.size()), false, true, false);
}

// The whole text, read byte by byte around the gap.
std::string text() {
  std::string s;
  for (intptr_t p = BEG_BYTE; p < Z_BYTE; p++) s += char(FETCH_BYTE(p));
  return s;
}

// The first byte of the gap must be zero; with an empty gap that address belongs to the text, so
// nothing is asked of it.
bool anchor_ok() { return GAP_SIZE == 0 || *GPT_ADDR() == 0; }

// Sets both forms of point without any check, so the caller must pass a pair that names the same
// character boundary.
void set_point(intptr_t charpos, intptr_t bytepos) {
  PT = charpos;
  PT_BYTE = bytepos;
}

TEST_F(Insdel, GapGrowth) {
  intptr_t before = GAP_SIZE;
  // A negative request does not shrink the gap.
  make_gap(-5);
  EXPECT_EQ(GAP_SIZE, before);
  make_gap(10);  // an empty buffer: 10 wanted, plus 2000
  EXPECT_EQ(GAP_SIZE, before + 2010);

  std::string big(640000, 'x');
  insert_text(big);
  intptr_t gap = GAP_SIZE;
  // The request is raised to a 64th of the text when that is larger. The empty buffer above had
  // nothing to raise it, so 10 stayed 10.
  make_gap(10);  // (Z - BEG) / 64 = 10000 wanted, plus 2000
  EXPECT_EQ(GAP_SIZE, gap + 12000);
  EXPECT_EQ(Z, 640001);
  EXPECT_EQ(text(), big);
  // Text plus gap gives the offset just past the last text byte, wherever the gap lies.
  EXPECT_EQ(*(BEG_ADDR() + (Z_BYTE - BEG_BYTE) + GAP_SIZE), 0);  // the byte after the text
}

TEST_F(Insdel, GrowingKeepsTextAroundAnInnerGap) {
  insert_text("abcdef");
  set_point(4, 4);
  insert_text("XY");  // the gap now sits after "abcXY"
  // Five characters stand before the gap, so it is at position 6. Growing must then move "def" up
  // without changing GPT.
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
  // Nine characters put the end at 10, and the empty insertion leaves it there.
  EXPECT_EQ(Z, 10);
}

TEST_F(Insdel, ModificationCounterGrowsWithTheBitLength) {
  intptr_t m = MODIFF;
  insert_text("a");
  EXPECT_EQ(MODIFF, m + 1);
  EXPECT_EQ(CHARS_MODIFF, MODIFF);
  m = MODIFF;
  insert_text(std::string(1000, 'b'));
  // 1000 lies between 512 and 1023 and so takes 10 bits, which is the amount the counter grows by.
  EXPECT_EQ(MODIFF, m + 10);
  m = MODIFF;
  del_range_2(3, 3, 3, 3, false);
  // An empty deletion still counts as one tick, though zero has no bits.
  EXPECT_EQ(MODIFF, m + 1);
  intptr_t c = 0;
  modiff_incr(&c, 3);
  EXPECT_EQ(c, 2);
}

TEST_F(Insdel, MultibyteTextCountsCharactersAndBytes) {
  // e-acute (2 bytes) and alpha (2 bytes) between ASCII letters
  std::string s = "a\xC3\xA9" "b\xCE\xB1";
  insert_text(s, 4);
  // Four characters end at position 5, but the bytes are 1 + 2 + 1 + 2 = 6, so the byte end is 7.
  EXPECT_EQ(Z, 5);
  EXPECT_EQ(Z_BYTE, 7);
  EXPECT_EQ(PT_BYTE, 7);
  move_gap_both(2, 2);
  EXPECT_EQ(text(), s);
  // Before character 4 stand a, the two-byte e-acute and b, four bytes in all, hence byte position
  // 5. The gap moves right here and moved left before, so both directions are covered.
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
  // Point was at 8, after the range, and moves back by the three deleted characters.
  EXPECT_EQ(PT, 5);
  EXPECT_TRUE(anchor_ok());

  set_point(3, 3);
  del_range_2(2, 2, 5, 5, false);  // contains point
  EXPECT_EQ(PT, 2);
  EXPECT_EQ(text(), "0789");
  // The text undo needed comes back too; with undo off none is made.
  lisp_object for_undo = del_range_2(1, 1, 2, 2, false);
  ASSERT_TRUE(STRINGP(for_undo));
  EXPECT_EQ(std::string(SSDATA(for_undo), SBYTES(for_undo)), "0");
  EXPECT_EQ(PT, 1);
  BVAR(current_buffer, undo_list) = Qt;
  EXPECT_EQ(del_range_2(1, 1, 2, 2, false), Qnil);
  EXPECT_EQ(text(), "89");
  BVAR(current_buffer, undo_list) = Qnil;

  // A range on both sides of the gap comes back whole.
  insert_text("abc");
  // The gap now splits "abc89" between b and c, so the range 2..5 has one byte before it and two
  // after, and the returned string must join them.
  move_gap_both(3, 3);
  gone = del_range_2(2, 2, 5, 5, true);
  EXPECT_EQ(std::string(SSDATA(gone), SBYTES(gone)), "bc8");
  EXPECT_EQ(text(), "a9");
  EXPECT_EQ(Z, 3);
  EXPECT_EQ(ZV, 3);
}

TEST_F(Insdel, MarkersOnTheChainFollowChanges) {
  insert_text("abcdef");
  lisp_object kept = Fmake_marker(), advancing = Fmake_marker(), later = Fmake_marker();
  lisp_marker *k = XMARKER(kept), *a = XMARKER(advancing), *l = XMARKER(later);
  // The chain is linked by hand, so buffer, character position and byte position must be filled in
  // too. For this ASCII text the two positions are equal.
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
  // Point is 5 after "XY", the same place as the advancing marker, which moves to 6. The one at 3
  // is not at point and stays, even though the insertion goes before markers.
  insert_1_both("Z", 1, 1, false, true, true);  // before markers, at the advancing one
  EXPECT_EQ(k->charpos, 3);
  EXPECT_EQ(a->charpos, 6);
  EXPECT_EQ(l->charpos, 9);

  // Deleting 2..7 takes five characters: the markers at 3 and 6 were inside and fall to 2, and the
  // one at 9 goes to 4.
  del_range_2(2, 2, 7, 7, false);
  EXPECT_EQ(k->charpos, 2);
  EXPECT_EQ(a->charpos, 2);
  EXPECT_EQ(l->charpos, 4);
  current_buffer->text->markers = nullptr;
}

TEST_F(Insdel, QuitBeforeALongMoveLeavesTheGapAndSignals) {
  std::string big(100000, 'q');
  insert_text(big);
  // The flag is set after the insertion, so the move is the first thing to notice it, and it must
  // do so before any byte moves.
  Vquit_flag = Qt;
  lisp_object err = error_from([] { move_gap_both(1, 1); });
  EXPECT_EQ(CAR_SAFE(err), Qquit);
  EXPECT_EQ(GPT, 100001);
  // Signalling the quit clears the flag, which is why the same move can succeed next.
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
  // steps is how many steps run before the quit is injected, and stop_byte is where the gap must
  // then be. One step left through the 3-byte text ends at 120001 - 32000 = 88001, inside a
  // character, so it goes on to 88000, which is 32001 bytes in total.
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
    // A fresh buffer for each row, so that text and gap of the previous row do not matter.
    SetUp();
    insert_text(r.text, r.nchars);
    // Starts and targets are one end of the text or the other, so the byte position is either 1 or
    // Z_BYTE.
    intptr_t start_byte = r.start == 1 ? 1 : Z_BYTE, target_byte = r.target == 1 ? 1 : Z_BYTE;
    move_gap_both(r.start, start_byte);
    // Armed only after the gap has reached its start, or that first move could be the one
    // interrupted.
    gap_motion_inject_quit(r.steps);
    lisp_object err = error_from([&] { move_gap_both(r.target, target_byte); });
    EXPECT_EQ(CAR_SAFE(err), Qquit) << r.what;
    EXPECT_EQ(GPT_BYTE, r.stop_byte) << r.what;
    EXPECT_EQ(buffer_text_fault(current_buffer), nullptr) << r.what;  // GPT agrees with GPT_BYTE
    EXPECT_EQ(text(), r.text) << r.what;
    // The second call goes on from the stopping place and must arrive, which shows the interrupted
    // gap was left usable.
    move_gap_both(r.target, target_byte);
    EXPECT_EQ(GPT, r.target) << r.what;
  }
}

TEST_F(Insdel, InhibitShrinkingKeepsTheOldGapReadable) {
  insert_text("abcdefgh");
  current_buffer->text->inhibit_shrinking = true;
  del_range_2(3, 3, 5, 5, false);
  // The deletion put the gap at 3, where "cd" used to be. With the flag set no zero is written
  // over the c, so the anchor rule does not hold until the next deletion.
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

// --- The change protocol: caches, region saving, in-place changes -----------------------------

struct cache_case {
  const char *what;
  intptr_t start, end, head;  // the change, and the unchanged head both caches keep
};

// The newlines are at 3 and 6 and Z is 9. A deletion of 5..6 is widened back to the newline at 3,
// leaving 3 - BEG = 2 characters of unchanged head, while the tail is still counted from the real
// end, 9 - 6 = 3.
TEST_F(Insdel, CacheInvalidationWidensToTheParagraph) {
  insert_text("ab\ncd\nef");
  buffer *b = current_buffer;
  const cache_case cases[] = {
      {"deletion inside a line: from the newline ending the previous one", 5, 6, 2},
      {"insertion after a newline: from that newline", 4, 4, 2},
      {"insertion inside a line: one before it", 5, 5, 3},
      {"deletion starting a line", 4, 5, 2},
      {"deletion in the first line: from the start", 2, 3, 0},
      // Nothing before it to widen to, but what was known after it goes.
      {"change at the start", 1, 2, 0},
  };
  for (const cache_case &c : cases) {
    // New caches for each case, since the unchanged bounds would otherwise carry over from the
    // case before.
    b->bidi_paragraph_cache = new_region_cache();
    b->newline_cache = new_region_cache();
    know_region_cache(b, b->bidi_paragraph_cache, BEG, Z);
    // Known only where it is true ("a" has no newline): the paragraph search reads this cache.
    know_region_cache(b, b->newline_cache, BEG, BEG + 1);
    invalidate_buffer_caches(b, c.start, c.end);
    EXPECT_EQ(b->bidi_paragraph_cache->beg_unchanged, c.head) << c.what;
    EXPECT_EQ(b->newline_cache->beg_unchanged, c.head) << c.what;  // the same widened start
    EXPECT_EQ(b->newline_cache->end_unchanged, Z - c.end) << c.what;
    free_region_cache(b->bidi_paragraph_cache);
    free_region_cache(b->newline_cache);
    b->bidi_paragraph_cache = b->newline_cache = nullptr;
  }
  // Without a paragraph cache the others keep the change's own start.
  b->width_run_cache = new_region_cache();
  know_region_cache(b, b->width_run_cache, BEG, Z);
  invalidate_buffer_caches(b, 5, 5);
  // The start stays at 5, so the head is 5 - BEG = 4; the same insertion with a paragraph cache
  // gave 3 above.
  EXPECT_EQ(b->width_run_cache->beg_unchanged, 4);
  free_region_cache(b->width_run_cache);
  b->width_run_cache = nullptr;
}

lisp_object extract_calls;
// Notes the argument it was called with and returns a recognisable string, so a test can tell both
// that the region was extracted and how often.
lisp_object test_extract(lisp_object method) {
  extract_calls = Fcons(method, extract_calls);
  return build_string("region");
}

struct region_case {
  const char *what;
  lisp_object mark_active, select, transient;
  bool saved_already, saves;
};

TEST_F(Insdel, ActiveRegionIsSavedBeforeAChange) {
  insert_text("hello");
  static TEST_SUBR(extract, 1, test_extract);
  lisp_object sym = intern("region-extract-function");
  lisp_object old_extract = find_symbol_value(sym);
  lisp_object old_select = Vselect_active_regions, old_transient = Vtransient_mark_mode;
  Fset(sym, subr_object(extract));
  // The mark is at 2 and point is after "hello", so the region is not empty, and the x inserted
  // for each case only makes it longer.
  BVAR(current_buffer, mark) = set_marker_both(Fmake_marker(), buf, 2, 2);
  lisp_object only = intern("only");
  const region_case cases[] = {
      {"active region, selection wanted", Qt, Qt, Qt, false, true},
      {"inactive mark", Qnil, Qt, Qt, false, false},
      {"selection not wanted", Qt, Qnil, Qt, false, false},
      {"no transient mark mode", Qt, Qt, Qnil, false, false},
      {"a region saved already", Qt, Qt, Qt, true, false},
      {"only, transient mode not temporary", Qt, only, Qt, false, false},
      {"only, temporary transient mode", Qt, only, Fcons(only, Qt), false, true},
  };
  for (const region_case &c : cases) {
    BVAR(current_buffer, mark_active) = c.mark_active;
    Vselect_active_regions = c.select;
    Vtransient_mark_mode = c.transient;
    lisp_object before = c.saved_already ? build_string("kept") : Qnil;
    Vsaved_region_selection = before;
    extract_calls = Qnil;
    insert_text("x");
    EXPECT_EQ(repr(Vsaved_region_selection), c.saves ? "\"region\"" : repr(before)) << c.what;
    // "(nil)" means exactly one call, with nil as its argument; "nil" means no call was made.
    EXPECT_EQ(repr(extract_calls), c.saves ? "(nil)" : "nil") << c.what;
  }
  // Inhibited hooks keep no region either.
  BVAR(current_buffer, mark_active) = Qt;
  Vselect_active_regions = Vtransient_mark_mode = Qt;
  Vsaved_region_selection = Qnil;
  specbind(Qinhibit_modification_hooks, Qt);
  insert_text("y");
  // Takes off just the one binding made above, so the hooks run again.
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_EQ(Vsaved_region_selection, Qnil);

  // These variables are shared with the other tests, so they must be put back.
  BVAR(current_buffer, mark_active) = Qnil;
  Vselect_active_regions = old_select;
  Vtransient_mark_mode = old_transient;
  Vsaved_region_selection = Qnil;
  Fset(sym, old_extract);
}

TEST_F(Insdel, ModifyTextCountsAnInPlaceChange) {
  insert_text("0123456789");
  // With the saved counter equal to the current one the text counts as unmodified, which is what
  // makes the next change record a first-change entry.
  current_buffer->text->save_modiff = MODIFF;
  BVAR(current_buffer, undo_list) = Qnil;
  intptr_t before = MODIFF;
  current_buffer->text->unchanged_modified = MODIFF;  // bounds fresh, not accumulated
  current_buffer->text->overlay_unchanged_modified = current_buffer->text->overlay_modiff;
  modify_text(3, 7);  // 4 characters: bit length 3
  EXPECT_EQ(MODIFF, before + 3);
  EXPECT_EQ(CHARS_MODIFF, MODIFF);
  EXPECT_EQ(repr(BVAR(current_buffer, undo_list)), "((t . 0))") << "the first change of unmodified text";
  // The range starts at 3, but the unchanged head is measured from the character before it: 2 - 1
  // = 1.
  EXPECT_EQ(current_buffer->text->beg_unchanged, 2 - BEG);
  EXPECT_EQ(current_buffer->text->end_unchanged, Z - 7);
  modify_text(3, 4);
  EXPECT_EQ(repr(BVAR(current_buffer, undo_list)), "((t . 0))") << "modified text gets no second entry";
}

// --- Insertion from a buffer, replacement, safe deletion ------------------------------------------

lisp_object face() { return intern("face"); }

// The positions of the current buffer whose character has face red.
std::string red_positions() {
  std::string s;
  for (intptr_t p = BEG; p < Z; p++)
    if (EQ(Fget_text_property(make_fixnum(p), face(), Qnil), intern("red"))) s += std::to_string(p) + " ";
  return s;
}

void check_trees() {
  EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);
  if (current_buffer->text->intervals) {
    EXPECT_EQ(interval_tree_fault(current_buffer->text->intervals, false), nullptr);
  }
}

// red lists the positions expected to be red afterwards, in the form red_positions returns, with a
// space after each number.
struct self_insert_case {
  const char *what;
  intptr_t point, from, nchars;
  const char *text, *red;
};

TEST_F(Insdel, InsertingTheBufferIntoItselfCopiesItsPropertiesFirst) {
  const self_insert_case cases[] = {
      {"range straddling point", 4, 2, 4, "abcbcdedef", "3 5 6 8 "},
      {"range after point", 1, 3, 2, "cdabcdef", "1 2 5 6 "},
      {"range before point", 7, 1, 3, "abcdefabc", "3 4 9 "},
      {"the whole buffer, point inside", 3, 1, 6, "ababcdefcdef", "5 6 9 10 "},
  };
  for (const self_insert_case &c : cases) {
    Ferase_buffer();
    insert_text("abcdef");
    // Red covers c and d. In the first case "bcde" goes in at 4 and gives abc bcde def: the old c
    // stays at 3, the copied c and d are at 5 and 6, and the old d moves to 8.
    Fput_text_property(make_fixnum(3), make_fixnum(5), face(), intern("red"), Qnil);
    set_point(c.point, c.point);
    insert_from_buffer(current_buffer, c.from, c.nchars, false);
    EXPECT_EQ(text(), c.text) << c.what;
    EXPECT_EQ(red_positions(), c.red) << c.what;
    EXPECT_EQ(PT, c.point + c.nchars) << c.what;
    check_trees();
  }
}

TEST_F(Insdel, InsertingAnotherBufferConvertsItsForm) {
  lisp_object other = Fget_buffer_create(build_string("insdel-source"), Qnil);
  set_buffer_internal_1(XBUFFER(other));
  Ferase_buffer();
  Fset_buffer_multibyte(Qnil);
  insert_text("x\xe9y");  // a raw byte between two letters, gap after it
  // Position 2 lies between x and the raw byte, so the copied range has text on both sides of the
  // gap.
  move_gap_both(2, 2);
  set_buffer_internal_1(XBUFFER(buf));
  insert_from_buffer(XBUFFER(other), 1, 3, false);
  EXPECT_EQ(text(), "x\xc1\xa9y") << "the byte becomes its raw-byte character";
  EXPECT_EQ(Z, 4);
  EXPECT_EQ(Z_BYTE, 5);
  // Empty: the after-change step still runs, for an empty change.
  lisp_object log = Qnil;
  set_buffer_internal_1(XBUFFER(buf));
  intptr_t before = MODIFF;
  insert_from_buffer(XBUFFER(other), 2, 0, false);
  // Inserting no characters must not count as a modification.
  EXPECT_EQ(MODIFF, before);
  (void)log;
  Fkill_buffer(other);
}

TEST_F(Insdel, ReplacementIsOneChange) {
  insert_text("..abc..");
  Fput_text_property(make_fixnum(1), make_fixnum(2), face(), intern("red"), Qnil);
  lisp_object inside = Fmake_marker(), after = Fmake_marker();
  set_marker_both(inside, buf, 4, 4);
  set_marker_both(after, buf, 6, 6);
  set_point(5, 5);  // inside the old text
  // Starting with a lone boundary makes the replacement's own entries easy to see at the head of
  // the list.
  BVAR(current_buffer, undo_list) = Fcons(Qnil, Qnil);
  lisp_object repl = build_string("xyzw");
  Fput_text_property(make_fixnum(0), make_fixnum(1), face(), intern("red"), repl);
  replace_range(3, 6, repl, true, false, true, false, false);
  EXPECT_EQ(text(), "..xyzw..");
  EXPECT_EQ(PT, 7) << "point inside goes after the new text";
  EXPECT_EQ(XMARKER(inside)->charpos, 3) << "a marker inside goes to the start";
  // The marker stood at the end of the old text, so it moves by the difference in length, 6 + 4 -
  // 3 = 7.
  EXPECT_EQ(XMARKER(after)->charpos, 7);
  EXPECT_EQ(red_positions(), "1 3 ");
  // Finding the string at index 0 makes this a prefix test. Undone in order, "abc" goes back in at
  // 3, which pushes the new text to 6..10, and deleting that range restores the old text.
  EXPECT_EQ(repr(BVAR(current_buffer, undo_list)).rfind("((\"abc\" . 3) (6 . 10) nil", 0), 0u)
      << "the deletion entry, then the older insertion entry";
  check_trees();

  // Nothing for nothing: no counter moves.
  intptr_t before = MODIFF;
  replace_range(4, 4, build_string(""), true, false, true, false, false);
  EXPECT_EQ(MODIFF, before);

  // Without MARKERS only byte positions follow: characters keep their counts.
  set_marker_both(inside, buf, 5, 5);
  replace_range(3, 4, build_string("\xc3\xa9"), true, false, false, false, false);
  EXPECT_EQ(XMARKER(inside)->charpos, 5);
  // One byte became two before the marker, so its byte position goes from 5 to 6 while the
  // character position stays.
  EXPECT_EQ(XMARKER(inside)->bytepos, 6);
  check_trees();
}

TEST_F(Insdel, ReplacingRawBytesInPlace) {
  insert_text("abcd");
  lisp_object m = Fmake_marker();
  set_marker_both(m, buf, 3, 3);
  set_point(4, 4);
  // One character by one of the same length: no marker moves.
  replace_range_2(2, 2, 3, 3, "B", 1, 1, true);
  EXPECT_EQ(text(), "aBcd");
  EXPECT_EQ(XMARKER(m)->charpos, 3);
  EXPECT_EQ(PT, 4);
  // Two by one: point after the range shifts back.
  replace_range_2(2, 2, 4, 4, "Z", 1, 1, true);
  EXPECT_EQ(text(), "aZd");
  // Two characters became one, so point goes from 4 to 3. The marker at 3 was inside the range and
  // falls to its start.
  EXPECT_EQ(PT, 3);
  EXPECT_EQ(XMARKER(m)->charpos, 2);
  check_trees();
}

// error does not return, so no value is needed.
lisp_object failing_hook(ptrdiff_t, lisp_object *) { error("hook refuses"); }

TEST_F(Insdel, SafeDeletionReportsAnInterruption) {
  insert_text("abcdef");
  EXPECT_FALSE(safe_del_range(2, 3));
  EXPECT_EQ(text(), "acdef");
  static TEST_SUBR_MANY(refuse, failing_hook);
  specbind(Qbefore_change_functions, list1(subr_object(refuse)));
  // The hook runs before the text changes, so its error stops the deletion and the call returns
  // true instead of passing the error on.
  EXPECT_TRUE(safe_del_range(2, 3));
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_EQ(text(), "acdef");
}
