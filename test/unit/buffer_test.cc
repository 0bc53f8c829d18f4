// The life of buffers as the window, frame and editing code see it: the order
// record_buffer gives the list, the buffers chosen without Lisp, what a clone
// takes from its base, and what killing releases.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "region-cache.h"

namespace {

// Each test reads the C records of its buffers directly next to the Lisp calls that change them.
// The tests share Vbuffer_alist and the current buffer, so SetUp remembers the buffer that was
// current and TearDown returns to it. Each test also kills the buffers it made. Other buffers may
// be listed too, which is why the checks look at the front or the last entry of the list and not
// at its length.
class Buffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { outer = Fcurrent_buffer(); }
  void TearDown() override { Fset_buffer(outer); }
  // The counter is shared by the whole run, so a prefix used twice still gives two names, such as
  // rec-1 and rec-2. With a repeated name Fget_buffer_create would hand back the existing buffer.
  static lisp_object make(const std::string &prefix) {
    static int serial;
    std::string name = prefix + std::to_string(serial++);
    return Fget_buffer_create(build_string(name.c_str()), Qnil);
  }
  // Entries are (NAME . BUFFER) pairs. Consing reverses them, so the final Fnreverse restores list
  // order; a list shorter than n gives a shorter result.
  static lisp_object first_buffers(int n) {
    lisp_object out = Qnil;
    lisp_object tail = Vbuffer_alist;
    for (int i = 0; i < n && CONSP(tail); i++, tail = XCDR(tail)) out = Fcons(XCDR(XCAR(tail)), out);
    return Fnreverse(out);
  }
  lisp_object outer;
};

TEST_F(Buffers, ANewBufferStartsEmptyWithItsCountersAtOne) {
  lisp_object b = make("new-");
  const buffer *p = XBUFFER(b);
  const buffer_text *t = p->text;
  EXPECT_EQ(t, &p->own_text);
  EXPECT_EQ(t->gap_size, 20);
  // Positions count from 1, so in empty text the start, the gap, point and the end coincide there.
  // Equal modiff and save_modiff mean unmodified.
  for (intptr_t v : {t->gpt, t->z, t->gpt_byte, t->z_byte, p->pt, p->begv, p->zv, t->modiff, t->chars_modiff,
                     t->save_modiff, t->overlay_modiff, t->compact, t->unchanged_modified,
                     t->overlay_unchanged_modified})
    EXPECT_EQ(v, 1);
  EXPECT_EQ(t->beg_unchanged, 0);
  EXPECT_EQ(t->end_unchanged, 0);
  EXPECT_EQ(p->indirections, 0);
  EXPECT_TRUE(MARKERP(BVAR(p, mark)));
  EXPECT_EQ(XMARKER(BVAR(p, mark))->buf, nullptr);
  EXPECT_TRUE(NILP(BVAR(p, pt_marker)));
  EXPECT_EQ(buffer_text_fault(XBUFFER(b)), nullptr);
  Fkill_buffer(b);
}

TEST_F(Buffers, RecordBufferMovesTheSameCellToTheFront) {
  lisp_object a = make("rec-"), b = make("rec-");
  // Fetched before any move, so that the EQ check below compares identity with the original entry.
  lisp_object cell = Frassq(b, Vbuffer_alist);
  record_buffer(b);
  record_buffer(a);
  EXPECT_EQ(repr(first_buffers(2)), repr(list2(a, b)));
  EXPECT_TRUE(EQ(XCAR(Vbuffer_alist), Frassq(a, Vbuffer_alist)));
  EXPECT_TRUE(EQ(Frassq(b, Vbuffer_alist), cell));  // entries move, they are not remade
  Fbury_buffer_internal(a);
  // Fnthcdr counts from zero: with 5 entries, index 4 is the last.
  EXPECT_TRUE(EQ(XCDR(Fcar(Fnthcdr(make_fixnum(XFIXNUM(Flength(Vbuffer_alist)) - 1), Vbuffer_alist))), a));
  EXPECT_TRUE(EQ(XCDR(XCAR(Vbuffer_alist)), b));
  Fkill_buffer(a);
  Fkill_buffer(b);
}

TEST_F(Buffers, OtherBufferSafelyPassesOverInternalAndGivenBuffers) {
  lisp_object hidden = make(" hidden-"), a = make("other-");
  record_buffer(a);
  // Recorded last, so the internal buffer heads the list and has to be passed over.
  record_buffer(hidden);
  EXPECT_TRUE(EQ(other_buffer_safely(hidden), a));
  EXPECT_FALSE(EQ(other_buffer_safely(a), a));
  // Refused for the leading space in its name, even with no buffer excluded.
  EXPECT_FALSE(candidate_buffer(hidden, Qnil));
  EXPECT_FALSE(candidate_buffer(a, a));
  EXPECT_FALSE(candidate_buffer(build_string("other"), Qnil));
  EXPECT_TRUE(candidate_buffer(a, hidden));
  Fkill_buffer(a);
  EXPECT_FALSE(candidate_buffer(a, hidden));
  Fkill_buffer(hidden);
}

TEST_F(Buffers, ACloneTakesMarksAndSlotsFromTheUltimateBase) {
  lisp_object base = make("clone-base-");
  Fset_buffer(base);
  insert_string("0123456789");
  Fset_marker(BVAR(current_buffer, mark), make_fixnum(7), base);
  BVAR(current_buffer, fill_column) = make_fixnum(20);
  // Writing the slot does not mark it local, so the flag is set by hand.
  set_buffer_local_flag(current_buffer, PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(fill_column)), true);
  Fset_buffer(outer);
  lisp_object ind = Fmake_indirect_buffer(base, build_string("clone-mid"), Qnil, Qnil);
  // The clone is made from ind, which was itself made without cloning, so the 7 and 20 checked
  // below come from base.
  lisp_object clone = Fmake_indirect_buffer(ind, build_string("clone-end"), Qt, Qnil);
  buffer *c = XBUFFER(clone);
  EXPECT_EQ(c->base_buffer, XBUFFER(base));
  lisp_object mark = BVAR(c, mark);
  EXPECT_FALSE(EQ(mark, BVAR(XBUFFER(base), mark)));  // its own marker
  EXPECT_EQ(XMARKER(mark)->buf, c);
  EXPECT_EQ(XMARKER(mark)->charpos, 7);
  EXPECT_EQ(XMARKER(BVAR(c, pt_marker))->buf, c);
  // This marker advances over text inserted at it, so an insertion at the end stays in the
  // accessible portion.
  EXPECT_EQ(XMARKER(BVAR(c, zv_marker))->flags & MARKER_INSERTION_TYPE, MARKER_INSERTION_TYPE);
  EXPECT_EQ(XFIXNUM(BVAR(c, fill_column)), 20);
  EXPECT_TRUE(buffer_local_flag(c, PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(fill_column))));
  // Both ind and clone count against base, which owns the text; the -1 values below mark an
  // indirect buffer.
  EXPECT_EQ(XBUFFER(base)->indirections, 2);
  EXPECT_EQ(c->indirections, -1);
  EXPECT_EQ(c->window_count, -1);
  Fkill_buffer(clone);
  EXPECT_EQ(XBUFFER(base)->indirections, 1);
  EXPECT_EQ(buffer_text_fault(XBUFFER(base)), nullptr);
  Fkill_buffer(base);
  // Killing the base kills its remaining indirect buffer, so ind needs no kill of its own.
  EXPECT_FALSE(BUFFER_LIVE_P(XBUFFER(ind)));
}

TEST_F(Buffers, KillingReleasesTextCachesAndMarkers) {
  lisp_object b = make("kill-");
  buffer *p = XBUFFER(b);
  Fset_buffer(b);
  insert_string("some text");
  p->newline_cache = new_region_cache();
  // An integer position refers to the current buffer, so this must run while b is current.
  lisp_object m = Fcopy_marker(make_fixnum(3), Qnil);
  BVAR(p, undo_list) = list1(Qnil);
  Fset_buffer(outer);
  EXPECT_TRUE(EQ(Fkill_buffer(b), Qt));
  EXPECT_EQ(p->own_text.beg, nullptr);
  EXPECT_EQ(p->newline_cache, nullptr);
  EXPECT_EQ(p->text->markers, nullptr);
  EXPECT_EQ(XMARKER(m)->buf, nullptr);
  EXPECT_TRUE(NILP(BVAR(p, undo_list)));
  EXPECT_TRUE(NILP(BVAR(p, local_var_alist)));
  EXPECT_TRUE(NILP(Frassq(b, Vbuffer_alist)));
  garbage_collect();  // a dead record is no trouble to the collector
}

TEST_F(Buffers, CompactionLeavesTheGapAndMarksTheTextCompacted) {
  lisp_object b = make("compact-");
  Fset_buffer(b);
  for (int i = 0; i < 100; i++) insert_string("0123456789");
  // The end is exclusive: 999 of the 1000 characters go, and their bytes join the gap.
  del_range(1, 1000);
  buffer *p = current_buffer;
  intptr_t gap = p->text->gap_size;
  Fset_buffer(outer);
  compact_buffer(p);
  EXPECT_EQ(p->text->gap_size, gap);  // a gap never shrinks
  // Equal counters record that nothing has changed since the last compaction.
  EXPECT_EQ(p->text->compact, p->text->modiff);
  Fkill_buffer(b);
}

}  // namespace
