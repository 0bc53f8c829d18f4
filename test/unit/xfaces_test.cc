// Lisp faces and face merging from native code: the change flags and their
// causes, faces across several frames, filtered references against window
// parameters, the attribute filter, the inherited-attribute search, the
// merge-point chain and the face ids rebuilt at start-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

// Fixture for tests that work on Lisp faces by name, mostly on the selected frame. Faces made here
// stay defined after a test, so each test uses names of its own, and just the frame list is
// restored.
class Faces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { saved_frames = Vframe_list; }
  void TearDown() override { Vframe_list = saved_frames; }
  lisp_object saved_frames;

  // FACE made on FRAME (nil: for new frames) with the attributes of the
  // keyword-value pairs in PLIST.
  static lisp_object face(const char *name, lisp_object frame, std::initializer_list<lisp_object> plist = {}) {
    // Making a face takes nil for the new-frame defaults, while setting an attribute takes t for
    // the same thing, hence the translation in the loop.
    lisp_object sym = intern(name);
    Finternal_make_lisp_face(sym, frame);
    // The list must hold whole pairs, because the pointer moves by two and each step reads the
    // element after it.
    for (auto p = plist.begin(); p != plist.end(); p += 2)
      Finternal_set_lisp_face_attribute(sym, p[0], p[1], NILP(frame) ? Qt : frame);
    return sym;
  }
  // An array with nothing specified, so whatever a merge writes into it can be seen.
  static void fresh(lisp_object *attrs) {
    attrs[0] = Qface;
    for (int i = 1; i < LFACE_VECTOR_SIZE; i++) attrs[i] = Qunspecified;
  }
  static frame *selected() { return XFRAME(selected_frame); }
};

// What a face operation leaves behind: the global change flag, the flag of one frame, and the
// number that gives the cause for redisplay.
struct flags {
  bool global, frame_flag;
  int cause;
};

// The flags ACTION leaves, all cleared before it runs; frame F's own flag.
// Marking a frame for redisplay makes the cause 2, "flagged objects only".
flags flags_after(frame *f, const std::function<void()> &action) {
  // Everything is cleared first, so flags left by an earlier action are not counted as the result
  // of this one.
  face_change = false;
  windows_or_buffers_changed = 0;
  f->face_change = false;
  f->redisplay = false;
  action();
  EXPECT_EQ(f->face_change, f->redisplay) << "a face change on a frame marks it for redisplay";
  // The order follows the fields of the struct: global flag, frame flag, cause.
  return {face_change, f->face_change, windows_or_buffers_changed};
}

// Changing the new-frame defaults by making or copying a face raises the global flag, with cause
// 54 or 55. Changing a face on one frame marks just that frame, with cause 2. Setting an attribute
// for new frames raises nothing.
TEST_F(Faces, ChangeFlagsAndCauses) {
  lisp_object fr = live_frame(true);
  frame *f = XFRAME(fr);
  lisp_object plain = intern("xu-plain"), quiet = intern("xu-quiet");
  // With this property on its symbol a face raises none of the flags, whether it is made, set or
  // the target of a copy.
  Fput(quiet, intern("face-no-inherit"), Qt);
  lisp_object red = build_string("red");
  struct row {
    const char *what;
    std::function<void()> action;
    flags want;
  } rows[] = {
      {"make for new frames", [&] { Finternal_make_lisp_face(plain, Qnil); }, {true, false, 54}},
      {"make on a frame", [&] { Finternal_make_lisp_face(plain, fr); }, {false, true, 2}},
      {"copy for new frames", [&] { Finternal_copy_lisp_face(plain, intern("xu-copy"), Qt, Qnil); }, {true, false, 55}},
      {"copy on a frame", [&] { Finternal_copy_lisp_face(plain, intern("xu-copy"), fr, Qnil); }, {false, true, 2}},
      {"set on a frame", [&] { Finternal_set_lisp_face_attribute(plain, QCforeground, red, fr); }, {false, true, 2}},
      {"set the same value again", [&] { Finternal_set_lisp_face_attribute(plain, QCforeground, red, fr); },
       {false, false, 0}},
      {"set for new frames", [&] { Finternal_set_lisp_face_attribute(plain, QCbackground, red, Qt); },
       {false, false, 0}},
      {"make a quiet face", [&] { Finternal_make_lisp_face(quiet, Qnil); }, {false, false, 0}},
      {"make a quiet face on a frame", [&] { Finternal_make_lisp_face(quiet, fr); }, {false, false, 0}},
      {"set a quiet face", [&] { Finternal_set_lisp_face_attribute(quiet, QCforeground, red, fr); },
       {false, false, 0}},
      {"copy to a quiet face", [&] { Finternal_copy_lisp_face(plain, quiet, Qt, Qnil); }, {false, false, 0}},
  };
  // The rows depend on their order. The face is made before it is copied, and the second setting
  // of red finds an equal value and so leaves all flags clear.
  for (const row &r : rows) {
    flags got = flags_after(f, r.action);
    EXPECT_EQ(got.global, r.want.global) << r.what;
    EXPECT_EQ(got.frame_flag, r.want.frame_flag) << r.what;
    EXPECT_EQ(got.cause, r.want.cause) << r.what;
  }
  // The menu face changed for new frames: new face caches start marked.
  menu_face_changed_default = false;
  face("menu", Qnil);
  // With t the mark goes into a global that new caches start from, not into the cache of a frame
  // that exists already.
  Finternal_set_lisp_face_attribute(intern("menu"), QCforeground, red, Qt);
  EXPECT_TRUE(menu_face_changed_default);
}

// A face belongs to a frame, so making it on one leaves the other without it until it is copied or
// set there.
TEST_F(Faces, FacesAcrossFrames) {
  lisp_object a = selected_frame, b = live_frame(true);
  lisp_object sym = face("xu-across", a, {QCforeground, build_string("navy")});
  EXPECT_TRUE(NILP(Finternal_lisp_face_p(sym, b)));
  // Source and target frames differ here, so the copy exists on the second frame and not on the
  // first.
  Finternal_copy_lisp_face(sym, intern("xu-across-copy"), a, b);
  EXPECT_EQ(repr(Finternal_get_lisp_face_attribute(intern("xu-across-copy"), QCforeground, b)), "\"navy\"");
  EXPECT_TRUE(NILP(Finternal_lisp_face_p(intern("xu-across-copy"), a)));
  // FRAME 0: for new frames and on every live frame.
  Finternal_set_lisp_face_attribute(sym, QCslant, intern("italic"), make_fixnum(0));
  // The face was missing on the second frame before, so setting with frame 0 also had to create it
  // there.
  for (lisp_object fr : {Qt, a, b})
    EXPECT_EQ(repr(Finternal_get_lisp_face_attribute(sym, QCslant, fr)), "italic") << repr(fr);
  // A dead frame has no faces.
  lisp_object dead = make_lisp_frame(make_frame(false));
  // The frame was made but is not live, and both functions refuse it with the same error.
  EXPECT_TRUE(signals_matching([&] { Finternal_lisp_face_p(sym, dead); }, "wrong-type-argument frame-live-p"));
  EXPECT_TRUE(signals_matching([&] { Finternal_make_lisp_face(sym, dead); }, "wrong-type-argument frame-live-p"));
}

TEST_F(Faces, FilteredReferencesAskTheWindow) {
  lisp_object italic = face("xu-italic", selected_frame, {QCslant, intern("italic")});
  window *w = XWINDOW(selected()->selected_window);
  lisp_object foo = intern("xu-foo"), bar = intern("xu-bar");
  // Reads as: use the italic face if the window's parameter xu-foo has the value xu-bar.
  lisp_object ref = list3(QCfiltered, list3(QCwindow, foo, bar), italic);
  auto merged_slant = [&](window *win) {
    lisp_object attrs[LFACE_VECTOR_SIZE];
    fresh(attrs);
    // A filter that does not match is not an error. The merge still returns true and leaves the
    // attributes untouched.
    EXPECT_TRUE(merge_face_ref(win, selected(), ref, attrs, true, nullptr, 0));
    return repr(attrs[LFACE_SLANT_INDEX]);
  };
  // Of the four cases below, the matching parameter gives italic, a null window gives nothing,
  // another value gives nothing, and the override flag gives italic despite the wrong value.
  Fset_window_parameter(selected()->selected_window, foo, bar);
  EXPECT_EQ(merged_slant(w), "italic");
  EXPECT_EQ(merged_slant(nullptr), "unspecified");
  Fset_window_parameter(selected()->selected_window, foo, intern("other"));
  EXPECT_EQ(merged_slant(w), "unspecified");
  face_filters_always_match = true;
  EXPECT_EQ(merged_slant(w), "italic");
  // The flag is global, so it has to go back to false or filters in later tests would match
  // regardless of the window.
  face_filters_always_match = false;
}

// With this filter a reference is merged when it gives a non-nil extend, either itself or through
// a face it inherits from. Otherwise all of it is left out, the foreground included.
TEST_F(Faces, ExtendFilter) {
  lisp_object fg = build_string("fg");
  face("xu-ext", selected_frame, {QCextend, Qt});
  face("xu-noext", selected_frame, {QCforeground, fg});
  face("xu-inherits-ext", selected_frame, {QCinherit, intern("xu-ext"), QCforeground, fg});
  face("xu-inherits-noext", selected_frame, {QCinherit, intern("xu-noext")});
  // Has neither extend nor a foreground of its own, and what it inherits has no extend, so nothing
  // may come through.
  struct row {
    const char *ref;
    bool merged;
  } rows[] = {
      {"(:foreground \"fg\")", false},
      {"(:extend nil :foreground \"fg\")", false},
      {"(:foreground \"fg\" :extend t)", true},
      {"(:inherit xu-ext :foreground \"fg\")", true},
      {"(:inherit xu-noext :foreground \"fg\")", false},
      {"xu-ext", true},
      {"xu-noext", false},
      {"xu-inherits-ext", true},
      {"xu-inherits-noext", false},
      {"(xu-noext xu-ext)", true},
  };
  for (const row &r : rows) {
    lisp_object attrs[LFACE_VECTOR_SIZE];
    fresh(attrs);
    lisp_object ref = Fcar(Fread_from_string(build_string(r.ref), Qnil, Qnil));
    // Success is expected for every row, because being filtered out is not a failure.
    EXPECT_TRUE(merge_face_ref(nullptr, selected(), ref, attrs, true, nullptr, LFACE_EXTEND_INDEX)) << r.ref;
    // Two attributes are checked because xu-ext sets no foreground. Either one being specified
    // shows that something got through.
    bool merged = !EQ(attrs[LFACE_EXTEND_INDEX], Qunspecified) || !EQ(attrs[LFACE_FOREGROUND_INDEX], Qunspecified);
    EXPECT_EQ(merged, r.merged) << r.ref;
  }
}

TEST_F(Faces, InheritedAttributeSearch) {
  lisp_object gold = build_string("gold");
  // These two name each other, which works because inheritance is stored as a symbol, so the
  // second face need not exist yet.
  face("xu-ping", selected_frame, {QCinherit, intern("xu-pong")});
  face("xu-pong", selected_frame, {QCinherit, intern("xu-ping")});
  face("xu-leaf", selected_frame, {QCforeground, gold});
  face("xu-mid", selected_frame, {QCinherit, intern("xu-leaf")});
  // Puts the cycle ahead of the useful branch. The search gives up on xu-ping, then goes through
  // xu-mid to xu-leaf and finds gold.
  face("xu-loop-list", selected_frame, {QCinherit, list2(intern("xu-ping"), intern("xu-mid"))});
  struct row {
    const char *inherit;
    const char *want;
  } rows[] = {
      {"xu-ping", "unspecified"},         // two faces inheriting each other: the search stops
      {"xu-mid", "\"gold\""},             // through a chain
      {"(xu-ping xu-mid)", "\"gold\""},   // the cycle of the first does not hide the second
      {"xu-loop-list", "\"gold\""},
      {"(xu-nope xu-leaf)", "unspecified"},  // a face that cannot be loaded ends the search
      {"nil", "unspecified"},
  };
  for (const row &r : rows) {
    lisp_object attrs[LFACE_VECTOR_SIZE];
    fresh(attrs);
    // Inheritance is the one attribute given, so a foreground in the answer must come from the
    // faces named there.
    attrs[LFACE_INHERIT_INDEX] = Fcar(Fread_from_string(build_string(r.inherit), Qnil, Qnil));
    EXPECT_EQ(repr(face_inherited_attr(nullptr, selected(), attrs, LFACE_FOREGROUND_INDEX, nullptr)), r.want)
        << r.inherit;
  }
}

// The points are the caller's own storage, linked through their prev pointers, so each must live
// as long as the chain that holds it. A push is refused when the nearest entry for the same face
// has the same kind.
TEST_F(Faces, MergePointChain) {
  lisp_object a = intern("xu-a"), b = intern("xu-b");
  named_merge_point p1, p2, p3, p4;
  named_merge_point *chain = nullptr;
  EXPECT_TRUE(push_named_merge_point(&p1, a, NAMED_MERGE_POINT_NORMAL, &chain));
  EXPECT_EQ(chain, &p1);
  named_merge_point *before = chain;
  EXPECT_FALSE(push_named_merge_point(&p2, a, NAMED_MERGE_POINT_NORMAL, &chain)) << "a face inside its own merge";
  EXPECT_EQ(chain, before) << "a refused push leaves the chain";
  // The refused push did not link p2, so it can be used again. The nearest entry for this face is
  // a normal one, so a remapping is allowed.
  EXPECT_TRUE(push_named_merge_point(&p2, a, NAMED_MERGE_POINT_REMAP, &chain));
  EXPECT_FALSE(push_named_merge_point(&p3, a, NAMED_MERGE_POINT_REMAP, &chain)) << "a remapping inside itself";
  EXPECT_TRUE(push_named_merge_point(&p3, b, NAMED_MERGE_POINT_NORMAL, &chain));
  // Inside a's remapping, a's own definition may be merged once more.
  EXPECT_TRUE(push_named_merge_point(&p4, a, NAMED_MERGE_POINT_NORMAL, &chain));
  // From the newest back, the chain is now p4 for xu-a, p3 for xu-b, p2 for the remapping of xu-a,
  // and p1 for xu-a.
  EXPECT_EQ(p4.prev, &p3);
  named_merge_point p5;
  // The nearest entry for xu-a is now the normal p4, so a further normal push is refused even
  // though a remapping lies deeper.
  EXPECT_FALSE(push_named_merge_point(&p5, a, NAMED_MERGE_POINT_NORMAL, &chain));
}

// Values must agree in type as well as amount, so the fixnum 1 and the float 1.0 differ. Strings
// are compared with their case, and lists by their contents.
TEST_F(Faces, AttributeEquality) {
  // One string object is kept so that a row can compare it with itself, next to the row with an
  // equal copy.
  lisp_object s = build_string("Red");
  struct row {
    lisp_object a, b;
    bool equal;
  } rows[] = {
      {make_fixnum(1), make_fixnum(1), true},
      {make_fixnum(1), make_fixnum(2), false},
      {make_fixnum(1), make_float(1.0), false},
      {make_float(1.5), make_float(1.5), true},
      {intern("bold"), intern("bold"), true},
      {intern("bold"), intern("italic"), false},
      {s, build_string("Red"), true},
      {s, build_string("red"), false},
      {s, s, true},
      {list2(QCline_width, make_fixnum(2)), list2(QCline_width, make_fixnum(2)), true},
      {list2(QCline_width, make_fixnum(2)), list2(QCline_width, make_fixnum(3)), false},
      {Qnil, list1(Qnil), false},
  };
  for (const row &r : rows) EXPECT_EQ(face_attr_equal_p(r.a, r.b), r.equal) << repr(r.a) << " " << repr(r.b);
}

TEST_F(Faces, IdsMapBackToNames) {
  lisp_object x = face("xu-id-x", Qnil), y = face("xu-id-y", Qnil);
  // The id is kept in the face property of the face's symbol, and the table of names gives the way
  // back.
  intmax_t idx = XFIXNUM(Fget(x, Qface)), idy = XFIXNUM(Fget(y, Qface));
  // Ids are handed out in sequence, which holds here because neither name was a face before.
  EXPECT_EQ(idy, idx + 1);
  EXPECT_TRUE(EQ(lface_id_to_name(idx), x));
  EXPECT_TRUE(EQ(lface_id_to_name(idy), y));
  // The second face has the highest id so far. The one after it and a negative id both answer nil
  // and do not read outside the table.
  EXPECT_TRUE(NILP(lface_id_to_name(idy + 1)));
  EXPECT_TRUE(NILP(lface_id_to_name(-1)));
}

// The defaults table is Lisp's: a dump may hold fewer entries than ids, and
// ids beyond their count.  The start-up rebuild sizes the ids by the largest.
TEST_F(Faces, StartUpRebuildFollowsTheTable) {
  lisp_object x = face("xu-re-x", Qnil), y = face("xu-re-y", Qnil);
  intmax_t idy = XFIXNUM(Fget(y, Qface));
  // Takes the first face out of the defaults, which leaves a hole in the ids just below the second
  // one.
  Fremhash(x, Vface_new_frame_defaults);
  lisp_object far = intern("xu-re-far");
  // If the second face had id 100, this would be 140, far more than the number of entries in the
  // table accounts for.
  intmax_t far_id = idy + 40;
  // An entry is a pair of id and attribute vector. The vector is copied so that the two faces do
  // not share one.
  Fputhash(far, Fcons(make_fixnum(far_id), Fcopy_sequence(Fcdr(Fgethash(y, Vface_new_frame_defaults, Qnil)))),
           Vface_new_frame_defaults);
  init_xfaces();
  EXPECT_TRUE(EQ(lface_id_to_name(far_id), far));
  EXPECT_TRUE(EQ(lface_id_to_name(idy), y));
  // This was the removed face's id. The rebuild goes by the table, so the old name has to be gone
  // and the slot nil.
  EXPECT_TRUE(NILP(lface_id_to_name(idy - 1)));
  lisp_object next = face("xu-re-next", Qnil);
  // Numbering goes on after the largest id and leaves the holes alone: with 140 as the largest,
  // the next face gets 141.
  EXPECT_EQ(XFIXNUM(Fget(next, Qface)), far_id + 1);
  EXPECT_TRUE(EQ(lface_id_to_name(far_id + 1), next));
  // An entry that is no (ID . VECTOR) pair is refused.
  Fputhash(intern("xu-re-bad"), make_fixnum(3), Vface_new_frame_defaults);
  EXPECT_TRUE(signals_matching([] { init_xfaces(); }, "wrong-type-argument listp 3"));
  // The table is global, so the bad entry has to come out again or every later rebuild would
  // signal the same error.
  Fremhash(intern("xu-re-bad"), Vface_new_frame_defaults);
}

}  // namespace
