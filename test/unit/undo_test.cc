// Undo recording as the changing modules call it: property changes, in-place
// changes and first changes (with the visited file's time, of the base
// buffer in an indirect one), and the trimming of the list by the collector
// when the outer-limit function fails.
#include <gtest/gtest.h>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "undo.h"

namespace {

class Undo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    static int serial;
    std::string name = "undo-unit-" + std::to_string(serial++);
    outer = Fcurrent_buffer();
    buf = Fget_buffer_create(build_string(name.c_str()), Qnil);
    Fset_buffer(buf);
  }
  void TearDown() override {
    Fset_buffer(outer);
    Fkill_buffer(buf);
  }
  static std::string list() { return repr(BVAR(current_buffer, undo_list)); }
  // A modified text, so that no first-change entry is recorded.
  static void modified_text(const char *text) {
    insert_string(text);
    BVAR(current_buffer, undo_list) = Qnil;
  }
  lisp_object outer, buf;
};

TEST_F(Undo, PropertyAndInPlaceChanges) {
  modified_text("abcdef");
  record_property_change(2, 3, symbol_named("face"), symbol_named("bold"), buf);
  EXPECT_EQ(list(), "((nil face bold 2 . 5))");
  BVAR(current_buffer, undo_list) = Qnil;
  record_change(2, 2);
  EXPECT_EQ(list(), "((2 . 4) (\"bc\" . 2))");
  // Disabled: nothing at all.
  BVAR(current_buffer, undo_list) = Qt;
  record_property_change(1, 1, Qnil, Qnil, buf);
  record_change(1, 1);
  record_first_change();
  EXPECT_EQ(list(), "t");
}

TEST_F(Undo, FirstChangeRecordsTheVisitedFileTime) {
  // Each row: the recorded modification time and the (t . TIME) entry.
  struct row {
    intptr_t sec, nsec;
    const char *entry;
  } rows[] = {{0, -2, "((t . 0))"}, {0, -1, "((t . -1))"}, {1700000000, 5, "((t 25939 61696 0 5000))"}};
  for (const row &r : rows) {
    current_buffer->modtime_sec = r.sec;
    current_buffer->modtime_nsec = r.nsec;
    BVAR(current_buffer, undo_list) = Qnil;
    record_first_change();
    EXPECT_EQ(list(), r.entry) << r.sec << " " << r.nsec;
  }
  // A property change of an unmodified buffer records it first too.
  current_buffer->modtime_nsec = -2;
  BVAR(current_buffer, undo_list) = Qnil;
  record_property_change(1, 0, Qnil, Qnil, buf);
  EXPECT_EQ(list(), "((nil nil nil 1 . 1) (t . 0))");
}

TEST_F(Undo, AnIndirectBufferRecordsItsBasesFileTime) {
  current_buffer->modtime_nsec = -1;  // the base's file did not exist
  lisp_object ind = Fmake_indirect_buffer(buf, build_string("undo-unit-indirect"), Qnil, Qnil);
  Fset_buffer(ind);
  current_buffer->modtime_nsec = -2;
  BVAR(current_buffer, undo_list) = Qnil;
  insert_string("x");
  EXPECT_EQ(list(), "((1 . 2) (t . -1))");
  Fset_buffer(buf);
  EXPECT_EQ(list(), "((1 . 2) (t . -1))");  // shared with the base
  Fkill_buffer(ind);
}

lisp_object seen_buffer;
lisp_object failing_outer_limit(lisp_object) {
  seen_buffer = Fcurrent_buffer();
  Fset_buffer(Fget_buffer_create(build_string("*scratch*"), Qnil));
  xsignal1(Qerror, build_string("outer limit failed"));
}
TEST_SUBR(Sfailing_outer_limit, 1, failing_outer_limit);

TEST_F(Undo, AnErrorOfTheOuterLimitFunctionPropagatesWithTheBufferRestored) {
  modified_text("abc");
  lisp_object big = Fcons(Fmake_string(make_fixnum(5000), make_fixnum('x'), Qnil), make_fixnum(1));
  lisp_object original = list3(big, Qnil, Fcons(make_fixnum(1), make_fixnum(2)));
  BVAR(current_buffer, undo_list) = original;
  ptrdiff_t depth = specpdl_depth();
  specbind(symbol_named("undo-outer-limit"), make_fixnum(1000));
  specbind(symbol_named("undo-outer-limit-function"), subr_object(Sfailing_outer_limit));
  Fset_buffer(outer);
  seen_buffer = Qnil;
  lisp_object err = error_from([&] { truncate_undo_list(XBUFFER(buf)); });
  unbind_to(depth, Qnil);
  EXPECT_EQ(repr(err), "(error \"outer limit failed\")");
  EXPECT_TRUE(EQ(seen_buffer, buf));         // it ran in the trimmed buffer
  EXPECT_TRUE(EQ(Fcurrent_buffer(), outer)); // and the caller's buffer came back
  EXPECT_TRUE(EQ(BVAR(XBUFFER(buf), undo_list), original));
  EXPECT_EQ(garbage_collection_inhibited, 0);
}

TEST_F(Undo, EachCollectionTrimsChangedBuffersOnly) {
  modified_text("abc");
  // Two groups, the older beyond the strong limit once added to the newer.
  lisp_object group = Fcons(Fmake_string(make_fixnum(200000), make_fixnum('y'), Qnil), make_fixnum(1));
  BVAR(current_buffer, undo_list) = Fcons(group, Fcons(Qnil, Fcons(group, Fcons(Qnil, list1(group)))));
  Fset_buffer(outer);
  current_buffer->text->compact = current_buffer->text->modiff;  // unchanged since the last collection
  XBUFFER(buf)->text->compact = XBUFFER(buf)->text->modiff;
  garbage_collect();
  EXPECT_EQ(XFIXNUM(Flength(BVAR(XBUFFER(buf), undo_list))), 5);  // unchanged text: left alone
  XBUFFER(buf)->text->compact = 0;
  garbage_collect();
  EXPECT_EQ(XFIXNUM(Flength(BVAR(XBUFFER(buf), undo_list))), 1);
  EXPECT_EQ(XBUFFER(buf)->text->compact, XBUFFER(buf)->text->modiff);
}

}  // namespace
