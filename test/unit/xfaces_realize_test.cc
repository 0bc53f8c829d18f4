// Realized faces from native code: the face cache's hashing, ids and chains
// (checked by the cache's own checker after each step), text-terminal
// realization on a frame of that output method, the terminal colour lookups
// through the shipped Lisp tables, freeing, and the faces' survival of
// collections.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

// Each test gets a live text frame of its own with an empty face cache, while one terminal is
// shared by the whole suite. SetUp saves the Lisp globals it changes and TearDown puts them back,
// so the order in which tests run does not matter.
class RealizedFaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    load_shipped_lisp({"base", "faces", "tty"});
  }
  // The frame list is saved before live_frame runs, so any frame that a test adds is dropped again
  // when TearDown restores the list.
  void SetUp() override {
    saved_frames = Vframe_list;
    saved_alist = Vtty_defined_color_alist;
    // Made for the first test and kept in a static, so later tests find it set and put their
    // frames on the same terminal.
    if (!tty) {
      tty = colour_test_terminal("xr-tty");
    }
    frame_obj = live_frame(true, tty);
    f = XFRAME(frame_obj);
    // These are the pixels that a colour which fails to load falls back to, so a test can change
    // one of them and see it come through.
    f->foreground_pixel = FACE_TTY_DEFAULT_FG_COLOR;
    f->background_pixel = FACE_TTY_DEFAULT_BG_COLOR;
    f->face_cache_ = make_face_cache(f);
    // A non-nil table also means that the terminal's colours are set up, and from then on unknown
    // names are refused.
    Vtty_defined_color_alist = call1(intern("tty-color-alist"), frame_obj);
  }
  // The checker runs before the faces are freed, so damage left by the test's last step is
  // reported too. The cache pointer is tested first because freeing a frame's faces sets it to
  // null.
  void TearDown() override {
    if (f->face_cache_) {
      EXPECT_EQ(face_cache_fault(f->face_cache_), nullptr);
    }
    free_frame_faces(f);
    // The bold suppression test ends with this switch on, and it is global, so it has to be
    // cleared here for the tests that follow.
    tty_suppress_bold_inverse_default_colors_p = false;
    Vtty_defined_color_alist = saved_alist;
    Vframe_list = saved_frames;
  }

  // A fully specified attribute array, as the basic faces of a text frame start.
  static void defaults(lisp_object *a) {
    // Slot 0 holds the symbol face and the attributes start at 1, which is why loops over these
    // arrays begin at 1.
    a[0] = Qface;
    lisp_object dflt = build_string("default");
    a[LFACE_FAMILY_INDEX] = a[LFACE_FOUNDRY_INDEX] = dflt;
    a[LFACE_SWIDTH_INDEX] = a[LFACE_WEIGHT_INDEX] = a[LFACE_SLANT_INDEX] = Qnormal;
    a[LFACE_HEIGHT_INDEX] = make_fixnum(1);
    // Nil is a definite value here, unlike unspecified, so the array counts as complete and can be
    // realized without merging anything into it.
    for (int i : {LFACE_UNDERLINE_INDEX, LFACE_INVERSE_INDEX, LFACE_STIPPLE_INDEX, LFACE_OVERLINE_INDEX,
                  LFACE_STRIKE_THROUGH_INDEX, LFACE_BOX_INDEX, LFACE_FONT_INDEX, LFACE_INHERIT_INDEX,
                  LFACE_FONTSET_INDEX, LFACE_DISTANT_FOREGROUND_INDEX, LFACE_EXTEND_INDEX})
      a[i] = Qnil;
    // New strings are built on each call, so two arrays filled by this helper are equal by content
    // and not by identity.
    a[LFACE_FOREGROUND_INDEX] = build_string("unspecified-fg");
    a[LFACE_BACKGROUND_INDEX] = build_string("unspecified-bg");
  }
  // Finds the face with these attributes or makes it, then runs the checker on the whole cache.
  // The pointer belongs to the cache and is dead once the cache's faces are freed.
  face *realize(lisp_object *a) {
    face *fc = FACE_FROM_ID_OR_NULL(f, lookup_face(f, a));
    EXPECT_EQ(face_cache_fault(f->face_cache_), nullptr);
    return fc;
  }
  face_cache *cache() { return f->face_cache_; }
  // The reader returns a pair of the object and the position where it stopped, and the car is the
  // object.
  static lisp_object read(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }
  // Pixels are unsigned, while the special colours are small negative numbers. The cast lets
  // tables and failure messages show -2 in place of a huge value.
  static int64_t pixel(uint64_t p) { return int64_t(p); }

  static terminal *tty;
  lisp_object saved_frames, saved_alist, frame_obj;
  frame *f;
};
terminal *RealizedFaces::tty;

TEST_F(RealizedFaces, EqualArraysShareOneFaceAndFamilyCaseSplitsThem) {
  lisp_object a[LFACE_VECTOR_SIZE], b[LFACE_VECTOR_SIZE];
  defaults(a);
  defaults(b);  // equal contents, different string objects
  int id = lookup_face(f, a);
  EXPECT_EQ(lookup_face(f, b), id);
  // One id in use shows that the second lookup found the first face by content and did not add
  // another.
  EXPECT_EQ(cache()->by_id_used, 1);

  // Two names that differ just in case hash alike and so land in one chain, where the full
  // comparison has to tell them apart.
  a[LFACE_FAMILY_INDEX] = build_string("Mono");
  b[LFACE_FAMILY_INDEX] = build_string("mono");
  EXPECT_EQ(lface_hash(a), lface_hash(b)) << "the hash folds letter case";
  face *upper = realize(a), *lower = realize(b);
  EXPECT_NE(upper, lower) << "but faces compare family names exactly";
  EXPECT_EQ(upper->hash % FACE_CACHE_BUCKETS_SIZE, lower->hash % FACE_CACHE_BUCKETS_SIZE);
  // Both faces now share a bucket, so these lookups have to walk the chain past a face with an
  // equal hash.
  EXPECT_EQ(lookup_face(f, a), upper->id);
  EXPECT_EQ(lookup_face(f, b), lower->id);
}

// The count is one more than the highest id in use, not the number of live faces. Freeing a lower
// id leaves a hole that later faces fill, lowest first.
TEST_F(RealizedFaces, IdsAreReusedAndTheCountDropsOnlyFromTheTop) {
  lisp_object a[LFACE_VECTOR_SIZE];
  defaults(a);
  face *faces[4];
  // A different height makes each array unique, so four faces with ids 0 to 3 are made.
  for (int i = 0; i < 4; i++) {
    a[LFACE_HEIGHT_INDEX] = make_fixnum(10 + i);
    faces[i] = realize(a);
    EXPECT_EQ(faces[i]->id, i);
  }
  // Freeing 1 leaves the count at 4 because 3 is still live. Freeing 3 gives 3, and freeing 2
  // gives 2, although slot 1 is empty by then. Freeing 0 changes nothing, so the count ends at 2
  // with no live face.
  struct step {
    int free_id, used_after;
  } steps[] = {{1, 4}, {3, 3}, {2, 2}, {0, 2}};
  for (const step &s : steps) {
    // The face has to leave the id array and its chain first, while its memory can still be read.
    // Freed first, it would leave the cache pointing at dead memory.
    uncache_face(cache(), faces[s.free_id]);
    free_realized_face(f, faces[s.free_id]);
    EXPECT_EQ(cache()->by_id_used, s.used_after) << "after freeing id " << s.free_id;
    EXPECT_EQ(face_cache_fault(cache()), nullptr) << "after freeing id " << s.free_id;
  }
  // Ids 0 and 1 are free below the count: the next faces take them in order.
  for (int want_id : {0, 1, 2}) {
    a[LFACE_HEIGHT_INDEX] = make_fixnum(50 + want_id);
    EXPECT_EQ(realize(a)->id, want_id);
  }
  // Ids 0 and 1 filled the holes and the third face extended the count from 2 to 3.
  EXPECT_EQ(cache()->by_id_used, 3);
}

TEST_F(RealizedFaces, TheIdArrayGrowsPastItsFirstSize) {
  lisp_object a[LFACE_VECTOR_SIZE];
  defaults(a);
  // More than twice the first size, so the array has to be enlarged well beyond its starting room.
  const int n = FACE_CACHE_INITIAL_IDS * 2 + 7;
  for (int i = 0; i < n; i++) {
    a[LFACE_HEIGHT_INDEX] = make_fixnum(100 + i);
    EXPECT_EQ(lookup_face(f, a), i);
  }
  EXPECT_GE(cache()->by_id_size, n);
  EXPECT_EQ(face_cache_fault(cache()), nullptr);
  // A sample of old ids is looked up after the growth, which shows that the earlier entries were
  // carried over.
  for (int i = 0; i < n; i += 13) {
    a[LFACE_HEIGHT_INDEX] = make_fixnum(100 + i);
    EXPECT_EQ(lookup_face(f, a), i) << "found again, not realized again";
  }
  // An unchanged count shows that none of the repeated lookups made a new face.
  EXPECT_EQ(cache()->by_id_used, n);
}

// A derived face may carry exactly the attributes being looked up, yet the lookup has to pass over
// it and make an ASCII face.
TEST_F(RealizedFaces, LookupNeverAnswersADerivedFace) {
  lisp_object a[LFACE_VECTOR_SIZE], d[LFACE_VECTOR_SIZE];
  defaults(a);
  defaults(d);
  d[LFACE_FAMILY_INDEX] = build_string("derived");
  face *ascii = realize(a);
  // A face derived from ASCII for another font, in the same chain as a fresh lookup of D's attributes.
  face *derived = make_realized_face(d);
  // A face is an ASCII face when this pointer leads to itself. Pointing it at another face makes
  // it a derived one.
  derived->ascii_face = ascii;
  // The hash is computed from the same attributes that the lookup will use, so the derived face
  // waits in the very bucket that is searched.
  cache_face(cache(), derived, lface_hash(d));
  EXPECT_EQ(face_cache_fault(cache()), nullptr);
  face *found = realize(d);
  EXPECT_NE(found, derived);
  EXPECT_TRUE(FACE_ASCII_P(found));
  // The new face went in ahead of the derived one, although it was cached later.
  EXPECT_EQ(cache()->buckets[found->hash % FACE_CACHE_BUCKETS_SIZE], found) << "ASCII faces lead the chain";

  // The checker sees a derived face put ahead of an ASCII one.
  face *head = cache()->buckets[derived->hash % FACE_CACHE_BUCKETS_SIZE];
  // The swap below needs exactly this pair, the ASCII face first and the derived one right after
  // it.
  ASSERT_EQ(head, found);
  ASSERT_EQ(found->next, derived);
  head->ascii_face = ascii;       // the head now counts as derived,
  derived->ascii_face = derived;  // the tail as ASCII
  EXPECT_NE(face_cache_fault(cache()), nullptr);
  // Both pointers are put back because TearDown runs the checker again and would report the broken
  // order.
  head->ascii_face = head;
  derived->ascii_face = ascii;
}

// Every row changes one attribute of the default array and states the whole result, so side
// effects on other fields show up too. An unknown underline style or a style keyword without a
// value falls back to a single line and keeps a given colour, while the number 7 gives no
// underline.
TEST_F(RealizedFaces, TextTerminalAttributes) {
  struct field {
    const char *attr;  // the attribute keyword
    const char *value; // read syntax of its value
    int bold, italic, reverse, strike, underline;
    // Values from 0 up are palette indices, such as 1 for red, 2 for green and 4 for blue. The
    // default foreground is -2 and the default background -3. The underline colour is 0 when no
    // colour is named.
    int64_t underline_color, fg, bg;
  } rows[] = {
      {":weight", "bold", 1, 0, 0, 0, 0, 0, -2, -3},
      {":weight", "light", 0, 0, 0, 0, 0, 0, -2, -3},
      {":slant", "italic", 0, 1, 0, 0, 0, 0, -2, -3},
      {":slant", "oblique", 0, 1, 0, 0, 0, 0, -2, -3},
      {":strike-through", "t", 0, 0, 0, 1, 0, 0, -2, -3},
      // Inverse video swaps the terminal's default colours too.
      {":inverse-video", "t", 0, 0, 1, 0, 0, 0, -3, -2},
      {":underline", "t", 0, 0, 0, 0, FACE_UNDERLINE_SINGLE, 0, -2, -3},
      {":underline", "\"blue\"", 0, 0, 0, 0, FACE_UNDERLINE_SINGLE, 4, -2, -3},
      {":underline", "(:color \"red\" :style wave)", 0, 0, 0, 0, FACE_UNDERLINE_WAVE, 1, -2, -3},
      {":underline", "(:style dots :color foreground-color)", 0, 0, 0, 0, FACE_UNDERLINE_DOTS, 0, -2, -3},
      {":underline", "(:style double-line)", 0, 0, 0, 0, FACE_UNDERLINE_DOUBLE_LINE, 0, -2, -3},
      {":underline", "(:style dashes)", 0, 0, 0, 0, FACE_UNDERLINE_DASHES, 0, -2, -3},
      {":underline", "(:style bogus)", 0, 0, 0, 0, FACE_UNDERLINE_SINGLE, 0, -2, -3},
      {":underline", "(:color \"green\" :style)", 0, 0, 0, 0, FACE_UNDERLINE_SINGLE, 2, -2, -3},
      {":underline", "7", 0, 0, 0, 0, FACE_NO_UNDERLINE, 0, -2, -3},
      {":foreground", "\"red\"", 0, 0, 0, 0, 0, 0, 1, -3},
      {":foreground", "\"unspecified-bg\"", 0, 0, 0, 0, 0, 0, -3, -3},
      {":foreground", "\"\"", 0, 0, 0, 0, 0, 0, -1, -3},
      {":background", "\"blue\"", 0, 0, 0, 0, 0, 0, -2, 4},
      // Not a name of the palette: its nearest entry.
      {":background", "\"#00f000\"", 0, 0, 0, 0, 0, 0, -2, 2},
      {":background", "unspecified-bg", 0, 0, 0, 0, 0, 0, -2, -3},  // not a string: the default
  };
  for (const field &r : rows) {
    lisp_object a[LFACE_VECTOR_SIZE];
    defaults(a);
    lisp_object key = intern(r.attr);
    // The slot is found by comparing the keyword with the table of attribute symbols, so rows need
    // no index constants.
    for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
      if (EQ(face_attr_sym[i], key)) a[i] = read(r.value);
    face *fc = realize(a);
    std::string what = std::string(r.attr) + " " + r.value;
    EXPECT_EQ(fc->tty_bold, bool(r.bold)) << what;
    EXPECT_EQ(fc->tty_italic, bool(r.italic)) << what;
    EXPECT_EQ(fc->tty_reverse, bool(r.reverse)) << what;
    EXPECT_EQ(fc->tty_strike_through, bool(r.strike)) << what;
    EXPECT_EQ(int(fc->underline), r.underline) << what;
    EXPECT_EQ(pixel(fc->underline_color), r.underline_color) << what;
    EXPECT_EQ(pixel(fc->foreground), r.fg) << what;
    EXPECT_EQ(pixel(fc->background), r.bg) << what;
    // No row counts as a failed load, not even the background given as a symbol, which simply
    // yields the default.
    EXPECT_FALSE(fc->foreground_defaulted || fc->background_defaulted) << what;
  }
}

// Red is index 1 and blue is 4. Both names are turned into indices and then exchanged, so the
// foreground ends as 4 and the background as 1.
TEST_F(RealizedFaces, InverseRedOnBlueSwapsTheIndices) {
  lisp_object a[LFACE_VECTOR_SIZE];
  defaults(a);
  a[LFACE_FOREGROUND_INDEX] = build_string("red");
  a[LFACE_BACKGROUND_INDEX] = build_string("blue");
  a[LFACE_INVERSE_INDEX] = Qt;
  face *fc = realize(a);
  EXPECT_EQ(pixel(fc->foreground), 4);
  EXPECT_EQ(pixel(fc->background), 1);
}

// Bold is dropped from an inverse face when both colours are the terminal's defaults. In the last
// row a red foreground is enough to keep it, though the background is still the default.
TEST_F(RealizedFaces, BoldInverseSuppressionTakesOnlyDefaultColours) {
  struct row {
    bool suppress;
    const char *fg;
    bool bold;
  } rows[] = {{false, "unspecified-fg", true}, {true, "unspecified-fg", false}, {true, "red", true}};
  for (const row &r : rows) {
    Ftty_suppress_bold_inverse_default_colors(r.suppress ? Qt : Qnil);
    lisp_object a[LFACE_VECTOR_SIZE];
    defaults(a);
    a[LFACE_WEIGHT_INDEX] = intern("bold");
    a[LFACE_INVERSE_INDEX] = Qt;
    a[LFACE_FOREGROUND_INDEX] = build_string(r.fg);
    face *fc = realize(a);
    EXPECT_EQ(fc->tty_bold, r.bold) << r.suppress << " " << r.fg;
    // The first two rows have equal attributes and differ just in the switch. Without this the
    // second lookup would return the bold face cached by the first.
    free_realized_faces(cache());
  }
  // The calls in the loop may have set the flag already, so it is cleared to show that the next
  // call sets it.
  face_change = false;
  EXPECT_TRUE(EQ(Ftty_suppress_bold_inverse_default_colors(Qt), Qt));
  EXPECT_TRUE(face_change);
}

TEST_F(RealizedFaces, AColourThatDoesNotLoadIsLoggedAndDefaulted) {
  lisp_object a[LFACE_VECTOR_SIZE];
  defaults(a);
  a[LFACE_FOREGROUND_INDEX] = build_string("xr-no-such-colour");
  a[LFACE_BACKGROUND_INDEX] = build_string("xr-no-such-background");
  // A value other than the -3 set up earlier proves that the replacement comes from the frame and
  // not from a constant.
  f->background_pixel = 6;  // the frame's own colours stand in
  face *fc = realize(a);
  EXPECT_TRUE(fc->foreground_defaulted);
  EXPECT_TRUE(fc->background_defaulted);
  EXPECT_EQ(pixel(fc->foreground), -2);
  EXPECT_EQ(pixel(fc->background), 6);
  // The log is read back from the messages buffer, with the current buffer restored afterwards.
  std::string log = value_or_error("(save-current-buffer (set-buffer (get-buffer-create \"*Messages*\")) (buffer-string))");
  EXPECT_NE(log.find("Unable to load color"), std::string::npos) << log;
  EXPECT_NE(log.find("xr-no-such-colour"), std::string::npos) << log;
}

// Each name is tried with the colour table in place or nil. The result and the pixel are checked
// separately, since a refused name still leaves -1 in the record.
TEST_F(RealizedFaces, TerminalColourLookups) {
  struct row {
    const char *name;
    bool tables_set_up;
    bool ok;
    int64_t pixel;
  } rows[] = {
      {"red", true, true, 1},
      {"RED", true, true, 1},
      {"", true, true, -1},
      {"unspecified-fg", true, true, -2},
      {"unspecified-bg", true, true, -3},
      {"Unspecified-bg", true, false, -1},  // the special names are exact
      {"xr-nothing", true, false, -1},
      // Before the colours are set up, nothing is refused.
      {"xr-nothing", false, true, -1},
      {"unspecified-bg", false, true, -3},
  };
  lisp_object alist = Vtty_defined_color_alist;
  for (const row &r : rows) {
    // With nil in place of the table an unknown name is accepted with pixel -1, while
    // unspecified-bg still gives -3 because it needs no table.
    Vtty_defined_color_alist = r.tables_set_up ? alist : Qnil;
    color_record c;
    EXPECT_EQ(tty_defined_color(f, r.name, &c, true, true), r.ok) << r.name;
    EXPECT_EQ(pixel(c.pixel), r.pixel) << r.name;
  }
  // The table goes back before the next lookups, which need the terminal's real colours.
  Vtty_defined_color_alist = alist;
  // The standard colour of a name that is not the terminal's own.
  color_record tty_c, std_c;
  // The terminal has no bright red of its own, so it answers with its plain red at index 1. That
  // entry has a red component of 192 * 257, or 49344, against 65535 for the standard colour.
  ASSERT_TRUE(tty_lookup_color(f, build_string("brightred"), &tty_c, &std_c));
  EXPECT_EQ(pixel(tty_c.pixel), 1);
  EXPECT_EQ(std_c.red, 65535);
  EXPECT_EQ(tty_c.red, 192 * 257);
  // A name that is not a string is refused, and the record for the standard colour may be left
  // out.
  EXPECT_FALSE(tty_lookup_color(f, make_fixnum(1), &tty_c, nullptr));
}

TEST_F(RealizedFaces, ColourIndexNames) {
  struct row {
    uint64_t index;
    // Expected names are in printed form, so those with inner quotes are strings and a bare
    // unspecified is the symbol.
    const char *name;
  } rows[] = {{FACE_TTY_DEFAULT_FG_COLOR, "\"unspecified-fg\""},
              {FACE_TTY_DEFAULT_BG_COLOR, "\"unspecified-bg\""},
              {FACE_TTY_DEFAULT_COLOR, "unspecified"},
              {uint64_t(-7), "unspecified"},
              {0, "\"black\""},
              {7, "\"white\""},
              {8, "unspecified"},  // past the 8 colours
              {uint64_t(1) << 62, "unspecified"}};
  // Negative and very large indices have to come out as unspecified too, without being taken for a
  // place in the palette.
  for (const row &r : rows) EXPECT_EQ(repr(tty_color_name(f, r.index)), r.name) << int64_t(r.index);
}

TEST_F(RealizedFaces, FreeingFacesMarksTheFrame) {
  lisp_object a[LFACE_VECTOR_SIZE];
  defaults(a);
  realize(a);
  a[LFACE_HEIGHT_INDEX] = make_fixnum(2);
  realize(a);
  // Realizing may have marked the frame, so the flag is cleared to tie the mark to the freeing.
  f->redisplay = false;
  free_realized_faces(cache());
  EXPECT_EQ(cache()->by_id_used, 0);
  EXPECT_TRUE(f->redisplay);
  // The chains have to be emptied along with the ids, or a later lookup would follow a pointer to
  // a freed face.
  for (int i = 0; i < FACE_CACHE_BUCKETS_SIZE; i++) ASSERT_EQ(cache()->buckets[i], nullptr);

  // Realizing under a former id replaces that face and garbages the frame.
  face *first = realize(a);
  f->garbaged = false;
  // New attributes under the old id: the face in slot 0 is replaced, so the count stays at 1. Text
  // already drawn with that id is out of date, hence the garbaged mark.
  a[LFACE_HEIGHT_INDEX] = make_fixnum(3);
  face *again = realize_face(cache(), a, first->id);
  EXPECT_EQ(again->id, 0);
  EXPECT_EQ(cache()->by_id_used, 1);
  EXPECT_TRUE(f->garbaged);

  // Every frame's faces at once: cause 58.
  lisp_object other = live_frame(true, tty);
  // The second frame gets its own cache and one face, so that freeing with nil can be seen to
  // reach beyond the fixture's frame.
  XFRAME(other)->face_cache_ = make_face_cache(XFRAME(other));
  lookup_face(XFRAME(other), a);
  windows_or_buffers_changed = 0;
  free_all_realized_faces(Qnil);
  EXPECT_EQ(windows_or_buffers_changed, 58);
  EXPECT_EQ(cache()->by_id_used, 0);
  EXPECT_EQ(XFRAME(other)->face_cache_->by_id_used, 0);
  // TearDown frees the faces of the fixture's frame alone, so this cache is freed here, which also
  // clears the pointer.
  free_frame_faces(XFRAME(other));
  EXPECT_EQ(XFRAME(other)->face_cache_, nullptr);
}

TEST_F(RealizedFaces, ClearFaceCacheAsksForNewFaces) {
  face_change = false;
  // Both are zeroed first, so the flag and the cause 53 can come from this call alone.
  windows_or_buffers_changed = 0;
  EXPECT_TRUE(NILP(Fclear_face_cache(Qt)));
  EXPECT_TRUE(face_change);
  EXPECT_EQ(windows_or_buffers_changed, 53);
}

TEST_F(RealizedFaces, TheMenuFaceOnAFrameMarksItsCache) {
  // Drops the cache made in SetUp, so the setter finds none and has to create one to hold the
  // mark. TearDown then frees the new one.
  free_frame_faces(f);
  lisp_object menu = intern("menu");
  Finternal_set_lisp_face_attribute(menu, QCforeground, build_string("red"), frame_obj);
  ASSERT_NE(f->face_cache_, nullptr) << "the cache is made for the mark";
  EXPECT_TRUE(f->face_cache_->menu_face_changed);
}

TEST_F(RealizedFaces, TheInitialTerminalMakesBareFaces) {
  lisp_object fr = live_frame(true);
  frame *initial = XFRAME(fr);
  initial->face_cache_ = make_face_cache(initial);
  lisp_object a[LFACE_VECTOR_SIZE];
  defaults(a);
  a[LFACE_FOREGROUND_INDEX] = build_string("red");
  a[LFACE_WEIGHT_INDEX] = intern("bold");
  face *fc = FACE_FROM_ID_OR_NULL(initial, lookup_face(initial, a));
  ASSERT_NE(fc, nullptr);
  // Colour and weight were asked for but not worked out: the pixel stays 0 and the bold flag off.
  EXPECT_EQ(fc->foreground, 0u);
  EXPECT_FALSE(fc->tty_bold);
  // The attribute array is still kept with the face, holding the very string object that was
  // passed in.
  EXPECT_EQ(realized_face_attributes(initial, fc->id)[LFACE_FOREGROUND_INDEX], a[LFACE_FOREGROUND_INDEX]);
  EXPECT_EQ(face_cache_fault(initial->face_cache_), nullptr);
  // Deleting the frame frees its faces through the terminal's hook.
  Fdelete_frame(fr, Qt);
  // The variable still refers to the frame object after its deletion, so the cleared pointer can
  // be read.
  EXPECT_EQ(initial->face_cache_, nullptr);
}

// Realizes a face whose strings nothing else holds; returns its id.
[[gnu::noinline]] int realize_unshared(frame *f, int n) {
  // As the function is not inlined, this array goes away with its stack frame and the test's own
  // locals do not refer to the strings.
  lisp_object a[LFACE_VECTOR_SIZE];
  a[0] = Qface;
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) a[i] = Qnil;
  char family[32];
  // A different family for each number gives every call its own face.
  std::snprintf(family, sizeof family, "xr-family-%d", n);
  a[LFACE_FAMILY_INDEX] = build_string(family);
  a[LFACE_FOUNDRY_INDEX] = build_string("xr-foundry");
  a[LFACE_SWIDTH_INDEX] = a[LFACE_WEIGHT_INDEX] = a[LFACE_SLANT_INDEX] = Qnormal;
  a[LFACE_HEIGHT_INDEX] = make_fixnum(1);
  a[LFACE_FOREGROUND_INDEX] = build_string("unspecified-fg");
  // A list makes the collector follow a cons and then the string inside it, not just a string held
  // directly in the array.
  a[LFACE_BACKGROUND_INDEX] = list1(build_string("not a colour, a list only the face holds"));
  return lookup_face(f, a);
}

TEST_F(RealizedFaces, FaceVectorsSurviveCollections) {
  // Plain ids are kept because they do not refer to any Lisp object and so cannot keep the strings
  // alive.
  int ids[8];
  for (int i = 0; i < 8; i++) ids[i] = realize_unshared(f, i);
  // Churn enough garbage that freed strings would be overwritten.
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 2000; i++) build_string("xr-garbage-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    // Storage released by one round can be taken by the strings of the next, so an attribute
    // wrongly freed would show other text.
    Fgarbage_collect();
  }
  for (int i = 0; i < 8; i++) {
    const lisp_object *attrs = realized_face_attributes(f, ids[i]);
    ASSERT_NE(attrs, nullptr);
    EXPECT_EQ(repr(attrs[LFACE_FAMILY_INDEX]), "\"xr-family-" + std::to_string(i) + "\"");
    EXPECT_EQ(repr(attrs[LFACE_BACKGROUND_INDEX]), "(\"not a colour, a list only the face holds\")");
  }
}

TEST_F(RealizedFaces, SettingUpTheInitialFacesOnAFreshTextFrame) {
  lisp_object saved_selected = selected_frame;
  // Starting from nil shows that the Lisp function fills the table itself.
  Vtty_defined_color_alist = Qnil;
  // The function takes no arguments, so the frame is handed to it through the selected frame.
  // Errors are caught, so the old selection is restored even when it signals.
  selected_frame = frame_obj;
  lisp_object err = error_from([&] { call0(intern("tty-set-up-initial-frame-faces")); });
  selected_frame = saved_selected;
  EXPECT_TRUE(NILP(err)) << repr(err);
  EXPECT_FALSE(NILP(Fequal(Vtty_defined_color_alist, call1(intern("tty-color-alist"), frame_obj))));
  EXPECT_FALSE(NILP(Finternal_lisp_face_p(intern("tty-menu-selected-face"), frame_obj)))
      << "the faces for new frames are the frame's";
}

}  // namespace
