// Opening fonts through scripted back ends on frames of the X output method:
// reuse per entity and size, the retries for unusable fonts, the display
// statistics, closing, and the font queries with their argument errors.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "composite.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "font_backend.h"
#include "fontset.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "window.h"
#include "xterm-display.h"

namespace {

// One display record serves the whole file. Tests compare its counters with absolute numbers, such
// as n_fonts being 1 after a first opening, so every test relies on SetUp and TearDown leaving no
// open font counted from the test before.
x_display_info x_display;
font_display_info &display = x_display.fonts;

// Gives each test a frame whose only enabled back end is the scripted one in A. Tests steer A
// through its fields, open fonts through the frame, then read back A's call counts, the display
// counters and the slots of the Lisp objects.
class FontOpen : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    // Slot 0 belongs to the fixture. Tests that need a second back end take other slots (2 and 3
    // below), so that resetting those does not disturb A.
    a = reset_test_font_backend(0, "xft");
    term = font_test_terminal(&x_display, "test-x-display");
    saved_log = Vfont_log;
    // A log of t accepts no entries. The tests that look at the log set it to nil first, which
    // starts an empty one.
    Vfont_log = Qt;
    saved_resolution[0] = stand_in_display_resolution[0];
    saved_resolution[1] = stand_in_display_resolution[1];
    // Both axes get 96 so that sizes given in points have a fixed result: 12 points come to 16
    // pixels in OpenFontSizes.
    stand_in_display_resolution[0] = stand_in_display_resolution[1] = 96;
    f = font_test_frame(term);
    register_font_driver(&a->driver, f);
    // Registering only makes the driver known to the frame. This call enables it by type, so it
    // has to come second.
    font_update_drivers(f, list1(a->driver.type));
    frame_object = make_lisp_frame(f);
  }
  void TearDown() override {
    // Passing nil disables every driver, which drops their font cache entries and closes the
    // cached objects. That needs the driver list and the frame, so it precedes both the freeing of
    // the list and the base class's teardown.
    font_update_drivers(f, Qnil);
    free_font_driver_list(f);
    Vfont_log = saved_log;
    stand_in_display_resolution[0] = saved_resolution[0];
    stand_in_display_resolution[1] = saved_resolution[1];
    window_world_test::TearDown();
  }

  // The objects made from ENTITY, newest first. Closed ones stay in the list, so its length is not
  // the number of open fonts.
  lisp_object objects_of(lisp_object entity) { return AREF(entity, FONT_OBJLIST_INDEX); }

  test_font_backend *a;
  terminal *term;
  frame *f;
  lisp_object frame_object, saved_log;
  double saved_resolution[2];
};

// The error symbol and data of what BODY signals, printed; "none" when it returns.
std::string signalled(const std::function<void()> &body) {
  // The printed form lets callers match a whole error or only its beginning, which helps where the
  // data holds an object whose printed form is not fixed.
  lisp_object err = error_from(body);
  return NILP(err) ? "none" : repr(err);
}

// Three openings reach the back end here: size 10, size 12, and size 10 again once the first
// object is closed. The display's count of open fonts goes 1, 2, 1, 2 over the same steps.
TEST_F(FontOpen, OneObjectPerEntityAndSizeWhileItIsOpen) {
  // A size of 0 leaves the entity without a size of its own, so the size passed to
  // font_open_entity decides.
  lisp_object entity = add_test_entity(a, "mono", 0);
  lisp_object first = font_open_entity(f, entity, 10);
  ASSERT_TRUE(FONT_OBJECT_P(first));
  EXPECT_TRUE(EQ(font_open_entity(f, entity, 10), first));
  EXPECT_EQ(a->open_calls, 1);
  EXPECT_EQ(display.n_fonts, 1);
  lisp_object other = font_open_entity(f, entity, 12);
  EXPECT_FALSE(EQ(other, first));
  EXPECT_EQ(XFONT_OBJECT(other)->pixel_size, 12);
  EXPECT_EQ(repr(Flength(objects_of(entity))), "2");
  EXPECT_TRUE(EQ(XCAR(objects_of(entity)), other));  // newest first
  // A closed object stays listed but is never handed out again.
  Fclose_font(first, frame_object);
  lisp_object reopened = font_open_entity(f, entity, 10);
  EXPECT_FALSE(EQ(reopened, first));
  EXPECT_TRUE(FONT_OBJECT_OPEN_P(reopened));
  EXPECT_EQ(a->open_calls, 3);
  EXPECT_EQ(display.n_fonts, 2);
}

// With a nonzero size in the entity, 20 and 30 both resolve to 14, so the second request finds the
// object that the first one made.
TEST_F(FontOpen, TheEntitysOwnSizeWinsOverTheAskedOne) {
  lisp_object entity = add_test_entity(a, "fixed", 14);
  lisp_object obj = font_open_entity(f, entity, 20);
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  EXPECT_EQ(XFONT_OBJECT(obj)->pixel_size, 14);
  EXPECT_EQ(repr(AREF(obj, FONT_SIZE_INDEX)), "14");
  EXPECT_TRUE(EQ(font_open_entity(f, entity, 30), obj));
}

TEST_F(FontOpen, CachedFontOkDecidesWhetherAnOpenObjectIsReused) {
  // Adds the optional driver members, among them the one that answers with cached_ok.
  give_test_font_extras(a);
  for (bool ok : {true, false}) {
    a->cached_ok = ok;
    // A new entity for each pass, so that the second pass cannot find the object opened in the
    // first.
    lisp_object entity = add_test_entity(a, ok ? "kept" : "refused", 0);
    lisp_object first = font_open_entity(f, entity, 10);
    // When the back end refuses the cached object, the same request must yield a second object
    // even though the first is still open.
    EXPECT_EQ(EQ(font_open_entity(f, entity, 10), first), ok) << ok;
  }
}

// A font with zero average width is tried again one pixel larger. With 5 such answers, sizes 10 to
// 14 are rejected and 15 is kept after 6 calls. The last attempt is 16 above the request, so 17
// bad answers use up sizes 10 to 26 and the opening fails.
TEST_F(FontOpen, UnusableFontsAreRetriedUpToSixteenSizesUp) {
  struct row {
    int degenerate;  // opens giving zero average width before a usable one
    bool opened;
    int calls;
  } rows[] = {{0, true, 1}, {5, true, 6}, {16, true, 17}, {17, false, 17}};
  for (const row &r : rows) {
    // The back end is shared by all rows, so the call count must restart or the expected numbers
    // would add up.
    a->open_calls = 0;
    a->degenerate_opens = r.degenerate;
    lisp_object entity = add_test_entity(a, "thin", 0);
    lisp_object obj = font_open_entity(f, entity, 10);
    EXPECT_EQ(FONT_OBJECT_P(obj), r.opened) << r.degenerate;
    EXPECT_EQ(a->open_calls, r.calls) << r.degenerate;
    if (!r.opened) {
      EXPECT_TRUE(NILP(objects_of(entity)));
      continue;
    }
    // The object keeps two sizes: pixel_size is the one that worked, while its size slot still
    // holds the request.
    EXPECT_EQ(XFONT_OBJECT(obj)->pixel_size, 10 + r.degenerate) << r.degenerate;
    EXPECT_EQ(repr(AREF(obj, FONT_SIZE_INDEX)), "10") << r.degenerate;  // the size asked for
    // Only the usable object is listed; the rejected attempts before it leave no trace on the
    // entity.
    EXPECT_EQ(repr(objects_of(entity)), repr(list1(obj))) << r.degenerate;
  }
}

// An outright failure differs from a zero-width font: it is not retried at larger sizes, hence the
// single call.
TEST_F(FontOpen, AFailedOpeningRecordsNothing) {
  a->open_fails = true;
  // Logging is switched on here, so that the log still being nil at the end shows that no entry
  // was made.
  Vfont_log = Qnil;
  lisp_object entity = add_test_entity(a, "gone", 0);
  f->fonts_changed = false;
  EXPECT_TRUE(NILP(font_open_entity(f, entity, 10)));
  EXPECT_EQ(a->open_calls, 1);
  EXPECT_EQ(display.n_fonts, 0);
  EXPECT_FALSE(f->fonts_changed);
  EXPECT_TRUE(NILP(objects_of(entity)));
  EXPECT_TRUE(NILP(Vfont_log));
  // An entity of a type the frame does not have is not offered to anyone.
  lisp_object stranger = add_test_entity(a, "stranger", 0);
  ASET(stranger, FONT_TYPE_INDEX, intern("nobody"));
  // With the back end able to open again, the nil below can only come from the unknown type, and
  // the unchanged call count confirms that A was not asked.
  a->open_fails = false;
  EXPECT_TRUE(NILP(font_open_entity(f, stranger, 10)));
  EXPECT_EQ(a->open_calls, 1);
}

// Width and height each keep the minimum over all fonts opened so far, and the flag goes up only
// when a minimum changes. Size 20 sets 10 by 20, 30 changes nothing, 10 lowers them to 5 by 10,
// and 16 (8 by 16) is again too large to matter.
TEST_F(FontOpen, StatisticsFollowTheSmallestFontAndRaiseTheFlag) {
  // The test back end makes fonts SIZE high and SIZE / 2 wide.
  struct row {
    int size;
    bool flag;
    int width, height;
  } rows[] = {{20, true, 10, 20}, {30, false, 10, 20}, {10, true, 5, 10}, {16, false, 5, 10}};
  int count = 0;
  for (const row &r : rows) {
    // Cleared for every row, since an opening that changes no minimum leaves the flag as it finds
    // it.
    f->fonts_changed = false;
    ASSERT_TRUE(FONT_OBJECT_P(font_open_entity(f, add_test_entity(a, "sized", 0), r.size)));
    EXPECT_EQ(display.n_fonts, ++count);
    EXPECT_EQ(f->fonts_changed, r.flag) << r.size;
    EXPECT_EQ(display.smallest_char_width, r.width) << r.size;
    EXPECT_EQ(display.smallest_font_height, r.height) << r.size;
  }
}

TEST_F(FontOpen, OpeningAndClosingAreLogged) {
  Vfont_log = Qnil;
  lisp_object obj = font_open_entity(f, add_test_entity(a, "logged", 0), 10);
  Fclose_font(obj, frame_object);
  // Entries are pushed on the front, so the later event, the closing, is the first element. Each
  // entry holds the action, its argument and its result, in that order.
  lisp_object close = XCAR(Vfont_log), open = XCAR(XCDR(Vfont_log));
  EXPECT_EQ(repr(XCAR(open)), "open");
  EXPECT_EQ(repr(XCAR(close)), "close");
  EXPECT_EQ(repr(XCAR(XCDR(XCDR(close)))), "nil");
  // The opening's result names the object by type and name, the closing by
  // the name it still had.
  lisp_object opened = XCAR(XCDR(XCDR(open)));
  ASSERT_TRUE(STRINGP(opened));
  std::string name = SSDATA(opened);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test. The same idiom is used for error messages throughout.
  EXPECT_EQ(name.rfind("xft:", 0), 0u) << name;
  // Dropping the 4 characters of "xft:" leaves the bare name, which the closing entry must carry
  // even though closing clears the object's type.
  EXPECT_EQ(repr(XCAR(XCDR(close))), repr(build_string(name.substr(4).c_str())));
}

TEST_F(FontOpen, ClosingTwiceClosesOnceAndTheObjectRefusesTheBackEnd) {
  // A back end of its own, so that the sweep meets no other test's fonts of it.
  test_font_backend *c = reset_test_font_backend(2, "closing");
  register_font_driver(&c->driver, f);
  // The optional members are present, so the refusals further down come from the object being
  // closed and not from a back end that lacks the operation.
  give_test_font_extras(c);
  lisp_object entity = add_test_entity(c, "mono", 0);
  lisp_object obj = font_open_entity(f, entity, 10);
  lisp_object name = Ffont_xlfd_name(obj, Qnil, Qnil);
  EXPECT_TRUE(NILP(Fclose_font(obj, frame_object)));
  EXPECT_TRUE(NILP(Fclose_font(obj, frame_object)));
  EXPECT_EQ(c->close_calls, 1);
  EXPECT_EQ(display.n_fonts, 0);
  // A nil type slot is what marks an object as closed. The other slots survive, so name and
  // property lookups keep working.
  EXPECT_TRUE(NILP(AREF(obj, FONT_TYPE_INDEX)));
  // What reads slots answers as before.
  EXPECT_EQ(repr(Ffont_xlfd_name(obj, Qnil, Qnil)), repr(name));
  EXPECT_EQ(repr(Ffont_get(obj, intern(":family"))), "mono");
  const char *refused = "(wrong-type-argument font-object ";
  struct {
    const char *what;
    std::function<void()> call;
  } calls[] = {
      {"font-get-glyphs", [&] { Ffont_get_glyphs(obj, make_fixnum(0), make_fixnum(1), build_string("a")); }},
      {"font-variation-glyphs", [&] { Ffont_variation_glyphs(obj, make_fixnum('a')); }},
      {"font-has-char-p", [&] { Ffont_has_char_p(obj, make_fixnum('a'), Qnil); }},
      {"query-font", [&] { Fquery_font(obj); }},
  };
  for (auto &c : calls) EXPECT_EQ(signalled(c.call).rfind(refused, 0), 0u) << c.what << ": " << signalled(c.call);
  // Neither clearing the cache nor the sweep closes it again.
  clear_font_cache(f);
  // The entity's list and OBJ both refer to the font object. Both are cleared so that the
  // collector may reclaim it; the lambdas above hold OBJ by reference and so keep no copy.
  ASET(entity, FONT_OBJLIST_INDEX, Qnil);
  obj = Qnil;
  Fgarbage_collect();
  // Still 1 after two explicit closings, a cache clearing and a collection: whichever path comes
  // first does the closing and the others must notice.
  EXPECT_EQ(c->close_calls, 1);
}

// Two glyph strings are cached for the same text and differ only in their font. Closing one font
// has to remove its string from both lookups, by header and by id, and leave the other string
// alone.
TEST_F(FontOpen, ClearingTheCacheDropsTheGlyphStringsOfItsFonts) {
  lisp_object entity = add_test_entity(a, "shaped", 0);
  // Listing is what puts the entity into the frame's font cache. Without this step, dropping the
  // drivers would not reach OBJ.
  lisp_object listed = Flist_fonts(call_many(Ffont_spec, {intern(":family"), build_string("shaped")}), frame_object, Qnil, Qnil);
  ASSERT_TRUE(CONSP(listed));
  lisp_object obj = font_open_entity(f, entity, 10);
  lisp_object other = open_test_font(a, add_test_entity(a, "apart", 0), 10);  // on no cache entry
  lisp_object s = build_string("ab");
  lisp_object mine = composition_gstring_put_cache(Fcomposition_get_gstring(make_fixnum(0), make_fixnum(2), obj, s), -1);
  lisp_object kept = composition_gstring_put_cache(Fcomposition_get_gstring(make_fixnum(0), make_fixnum(2), other, s), -1);
  font_update_drivers(f, Qnil);  // the cache entry goes, closing OBJ
  EXPECT_TRUE(NILP(AREF(obj, FONT_TYPE_INDEX)));
  EXPECT_TRUE(NILP(composition_gstring_lookup_cache(LGSTRING_HEADER(mine))));
  EXPECT_TRUE(NILP(composition_gstring_from_id(XFIXNUM(LGSTRING_ID(mine)))));
  EXPECT_TRUE(EQ(composition_gstring_lookup_cache(LGSTRING_HEADER(kept)), kept));
}

TEST_F(FontOpen, ClearingTheCacheMarksItsObjectsClosed) {
  lisp_object entity = add_test_entity(a, "cached", 0);
  lisp_object listed = Flist_fonts(call_many(Ffont_spec, {intern(":family"), build_string("cached")}), frame_object, Qnil, Qnil);
  ASSERT_TRUE(CONSP(listed));
  lisp_object obj = font_open_entity(f, entity, 10);
  font_update_drivers(f, Qnil);  // the last user lets go of the cache entry
  EXPECT_EQ(a->close_calls, 1);
  EXPECT_TRUE(NILP(AREF(obj, FONT_TYPE_INDEX)));
  // The cache has already closed the object, so an explicit closing must do nothing and the count
  // stays at 1.
  Fclose_font(obj, frame_object);
  EXPECT_EQ(a->close_calls, 1);
}

// An integer size is taken as pixels and a float as points, so 20 opens at 20 and 12.0 at 16. Zero
// of either kind opens at 120 here. Values that do not fit, from 2147483648 (one above INT_MAX) to
// NaN and bignums, must signal before anything is opened.
TEST_F(FontOpen, OpenFontSizes) {
  struct row {
    const char *size;  // a form
    const char *result;  // the pixel size opened, or the error
  } rows[] = {
      {"nil", "14"},  // the entity's own
      {"0", "120"},
      {"0.0", "120"},
      {"12.0", "16"},  // 12 points at 96 dots per inch
      {"20", "20"},
      {"\"big\"", "(wrong-type-argument numberp \"big\")"},
      {"2147483648", "(args-out-of-range"},
      {"1e30", "(args-out-of-range"},
      {"0.0e+NaN", "(args-out-of-range"},
      {"(expt 2 80)", "(args-out-of-range"},
  };
  for (const row &r : rows) {
    lisp_object entity = add_test_entity(a, "sizes", 0);
    // Only the nil row gives the entity a size of its own; in the others it stays 0 and cannot
    // override the argument.
    if (std::string(r.size) == "nil") ASET(entity, FONT_SIZE_INDEX, make_fixnum(14));
    // Reading yields a pair of the object and the end position, hence Fcar. Evaluation turns the
    // form (expt 2 80) into its number, while the plain literals evaluate to themselves.
    lisp_object size = Feval(Fcar(Fread_from_string(build_string(r.size), Qnil, Qnil)), Qt);
    lisp_object obj = Qnil;
    // OBJ is assigned inside the lambda, so it is meaningful only when no error was signalled; the
    // next line checks that before touching it.
    std::string err = signalled([&] { obj = Fopen_font(entity, size, frame_object); });
    std::string got = err == "none" ? std::to_string(XFONT_OBJECT(obj)->pixel_size) : err;
    EXPECT_EQ(got.substr(0, std::string(r.result).size()), r.result) << r.size;
  }
  // A font spec is a font, yet not an entity, and is refused even with a nil size.
  EXPECT_EQ(signalled([&] { Fopen_font(Ffont_spec(0, nullptr), Qnil, frame_object); }).rfind("(wrong-type-argument font-entity", 0), 0u);
}

// The answer is 1 for yes, 0 for no and -1 for unknown. An entity without the member gives -1,
// since there is no open font to encode with. An object falls back to encoding when the member is
// absent or answers -1, so 'a' gives 1 and 0xE9 gives 0. An answer of 7 for 0xE9 must come out as
// 0 and not be passed on.
TEST_F(FontOpen, HasCharAsksTheBackEndOrFallsBackToEncoding) {
  lisp_object entity = add_test_entity(a, "mono", 0);
  lisp_object obj = font_open_entity(f, entity, 10);
  struct row {
    lisp_object font;
    int has_char_answer;  // of an object
    bool member;          // the back end has has_char
    int c;
    int expected;
  } rows[] = {
      {entity, 0, true, 'a', 1},     {entity, 0, true, 0xE9, 0},  {entity, 0, false, 'a', -1},
      {obj, 0, true, 'a', 0},        {obj, 1, true, 0xE9, 1},     {obj, -1, true, 'a', 1},
      {obj, -1, true, 0xE9, 0},      {obj, 7, true, 0xE9, 0},     {obj, 0, false, 'a', 1},
  };
  for (const row &r : rows) {
    a->has_char_answer = r.has_char_answer;
    // The function pointer is taken from a donor back end, because an earlier row may have set A's
    // own to null.
    a->driver.has_char = r.member ? reset_test_font_backend(3, "donor")->driver.has_char : nullptr;
    EXPECT_EQ(font_has_char(f, r.font, r.c), r.expected) << repr(r.font) << " " << r.c;
    // The Lisp predicate has two outcomes, so unknown (-1) and no (0) both become nil.
    EXPECT_EQ(!NILP(Ffont_has_char_p(r.font, make_fixnum(r.c), frame_object)), r.expected == 1);
  }
  EXPECT_TRUE(NILP(Ffont_has_char_p(Ffont_spec(0, nullptr), make_fixnum('a'), Qnil)));
  EXPECT_EQ(signalled([&] { Ffont_has_char_p(make_fixnum(1), make_fixnum('a'), Qnil); }),
            "(wrong-type-argument font 1)");
  EXPECT_EQ(signalled([&] { Ffont_has_char_p(entity, make_fixnum(-1), Qnil); }), "(wrong-type-argument characterp -1)");
  EXPECT_EQ(signalled([&] { Ffont_has_char_p(entity, make_fixnum('a'), make_fixnum(2)); }),
            "(wrong-type-argument framep 2)");
}

TEST_F(FontOpen, GlyphsOfStringsVectorsAndTheBuffer) {
  lisp_object obj = font_open_entity(f, add_test_entity(a, "mono", 0), 8);
  font *fnt = XFONT_OBJECT(obj);
  auto glyph = [&](int i, int c) {
    return repr(call_many(Fvector, {make_fixnum(i), make_fixnum(i), make_fixnum(c), make_fixnum(c),
                      make_fixnum(fnt->average_width), make_fixnum(0), make_fixnum(fnt->average_width),
                      make_fixnum(fnt->ascent), make_fixnum(fnt->descent), Qnil}));
  };
  // The test font has the ASCII characters only.
  std::string want = "[" + glyph(0, 'x') + " nil " + glyph(2, 'y') + "]";
  lisp_object text = build_string("ax\u00e9yz");
  // Indices 1 to 4 cover x, é and y. Glyph indices count from the start of the range, so x is 0
  // and y is 2, and é, which the font lacks, leaves a nil in its place.
  EXPECT_EQ(repr(Ffont_get_glyphs(obj, make_fixnum(1), make_fixnum(4), text)), want);
  lisp_object chars = call_many(Fvector, {make_fixnum('a'), make_fixnum('x'), make_fixnum(0xE9), make_fixnum('y')});
  EXPECT_EQ(repr(Ffont_get_glyphs(obj, make_fixnum(1), make_fixnum(4), chars)), want);
  Fset_buffer(Fget_buffer_create(build_string(" *glyphs*"), Qnil));
  Ferase_buffer();
  insert_string("ax\u00e9yz");
  // Buffer positions start at 1, so 2 to 5 cover the same three characters as 1 to 4 in the
  // string.
  EXPECT_EQ(repr(Ffont_get_glyphs(obj, make_fixnum(5), make_fixnum(2), Qnil)), want);  // ordered as a region
  EXPECT_TRUE(NILP(Ffont_get_glyphs(obj, make_fixnum(2), make_fixnum(2), Qnil)));
  EXPECT_TRUE(NILP(Ffont_get_glyphs(obj, make_fixnum(1), make_fixnum(1), text)));

  EXPECT_EQ(signalled([&] { Ffont_get_glyphs(obj, make_fixnum(0), make_fixnum(1), make_fixnum(5)); }),
            "(wrong-type-argument arrayp 5)");
  // The range has to include the second element, since that is where the non-character sits.
  EXPECT_EQ(signalled([&] { Ffont_get_glyphs(obj, make_fixnum(0), make_fixnum(2), call_many(Fvector, {make_fixnum('a'), Qt})); }),
            "(wrong-type-argument characterp t)");
  EXPECT_EQ(signalled([&] { Ffont_get_glyphs(obj, make_fixnum(0), make_fixnum(9), text); }).rfind("(args-out-of-range", 0), 0u);
  EXPECT_EQ(signalled([&] { Ffont_get_glyphs(add_test_entity(a, "e", 0), make_fixnum(0), make_fixnum(1), text); })
                .rfind("(wrong-type-argument font-object", 0), 0u);
}

TEST_F(FontOpen, MetricsABackEndCannotMeasureComeBackZero) {
  lisp_object obj = font_open_entity(f, add_test_entity(a, "mono", 0), 8);
  a->unmeasured = true;
  lisp_object glyphs = Ffont_get_glyphs(obj, make_fixnum(0), make_fixnum(1), build_string("a"));
  // Indices, character and code are still filled in; just the five metrics fall back to 0.
  EXPECT_EQ(repr(glyphs), "[[0 0 97 97 0 0 0 0 0 nil]]");
  lisp_object glyph = make_vector(LGLYPH_SIZE, Qnil);
  font_fill_lglyph_metrics(glyph, XFONT_OBJECT(obj), 'b');
  // The function writes the code and the metrics only. Indices, character and adjustment stay nil,
  // as they were in the new vector.
  EXPECT_EQ(repr(glyph), "[nil nil nil 98 0 0 0 0 0 nil]");
  EXPECT_FALSE(a->extents_saw_dirty);
  a->unmeasured = false;
  font_fill_lglyph_metrics(glyph, XFONT_OBJECT(obj), FONT_INVALID_CODE);
  // The slot held 98 from the call before, so nil shows that an invalid code is stored as nil and
  // does not leave the old value standing.
  EXPECT_TRUE(NILP(AREF(glyph, LGLYPH_IX_CODE)));
  font_fill_lglyph_metrics(glyph, XFONT_OBJECT(obj), 'c');
  EXPECT_EQ(repr(AREF(glyph, LGLYPH_IX_WIDTH)), std::to_string(XFONT_OBJECT(obj)->average_width));
}

TEST_F(FontOpen, VariationGlyphsComeHighestSelectorFirst) {
  lisp_object obj = font_open_entity(f, add_test_entity(a, "mono", 0), 8);
  EXPECT_TRUE(NILP(Ffont_variation_glyphs(obj, make_fixnum('a'))));  // no such member
  give_test_font_extras(a);
  // The indices chosen are the edges of the two selector blocks: 0 to 15 map to U+FE00 to U+FE0F,
  // and 16 to 255 to U+E0100 to U+E01EF. Index 15 is thus 65039 and index 16 jumps to 917760.
  a->variations[0] = 100, a->variations[15] = 115, a->variations[16] = 116, a->variations[255] = 355;
  a->variation_answer = 4;
  EXPECT_EQ(repr(Ffont_variation_glyphs(obj, make_fixnum('a'))),
            "((917999 . 355) (917760 . 116) (65039 . 115) (65024 . 100))");
  // The table is still filled, so the nil result shows that an answer of 0 is enough to end the
  // query.
  a->variation_answer = 0;
  EXPECT_TRUE(NILP(Ffont_variation_glyphs(obj, make_fixnum('a'))));
  EXPECT_EQ(signalled([&] { Ffont_variation_glyphs(obj, Qt); }), "(wrong-type-argument characterp t)");
}

TEST_F(FontOpen, QueryFontAndFontInfoReportTheRecord) {
  lisp_object entity = add_test_entity(a, "mono", 10);
  lisp_object obj = font_open_entity(f, entity, 10);
  font *fnt = XFONT_OBJECT(obj);
  // Known strings are written over the slots so that the printed records below do not depend on
  // how the back end names its fonts.
  ASET(obj, FONT_NAME_INDEX, build_string("the-name"));
  ASET(obj, FONT_FULLNAME_INDEX, build_string("the-full-name"));
  ASET(obj, FONT_FILE_INDEX, build_string("/fonts/mono.pcf"));
  // The values all differ, so two fields swapped in a result vector would show up in the
  // comparison.
  fnt->max_width = 11, fnt->space_width = 4, fnt->average_width = 6, fnt->ascent = 8, fnt->descent = 3;
  fnt->height = 12, fnt->baseline_offset = 1, fnt->relative_compose = 2, fnt->default_ascent = 9;
  EXPECT_EQ(repr(Fquery_font(obj)), "[\"the-name\" \"/fonts/mono.pcf\" 10 11 8 3 4 6 nil]");
  std::string info = "[\"the-name\" \"the-full-name\" 10 12 1 2 9 11 8 3 4 6 \"/fonts/mono.pcf\" ";
  EXPECT_EQ(repr(Ffont_info(obj, frame_object)), info + "nil]");
  // An entity is opened at its own size, here the object above.
  EXPECT_EQ(repr(Ffont_info(entity, frame_object)), info + "nil]");
  give_test_font_extras(a);
  a->capability = list1(intern("latn"));
  // The capability goes into the last slot, index 8 here and 13 in the longer font-info vector,
  // with the symbol opentype put in front of what the back end returned.
  EXPECT_EQ(repr(AREF(Fquery_font(obj), 8)), "(opentype latn)");
  EXPECT_EQ(repr(AREF(Ffont_info(obj, frame_object), 13)), "(opentype latn)");

  EXPECT_EQ(signalled([&] { Fquery_font(entity); }).rfind("(wrong-type-argument font-object", 0), 0u);
  // Anything that is not a font is taken for a name, which is why a number is reported as failing
  // stringp.
  EXPECT_EQ(signalled([&] { Ffont_info(make_fixnum(3), frame_object); }), "(wrong-type-argument stringp 3)");
  EXPECT_NE(signalled([&] { Ffont_info(obj, selected_frame); }), "none");  // not a window-system frame
}

TEST_F(FontOpen, OpeningByNameKeepsTheNameAsTheUserSpec) {
  add_test_entity(a, "mono", 0);
  lisp_object obj = font_open_by_name(f, build_string("mono-12"));
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  EXPECT_EQ(repr(Ffont_get(obj, intern(":user-spec"))), "\"mono-12\"");
  lisp_object info = Ffont_info(build_string("mono-12"), frame_object);
  ASSERT_TRUE(VECTORP(info));
  EXPECT_EQ(repr(AREF(info, 0)), repr(AREF(obj, FONT_NAME_INDEX)));
  // A name that matches no font gives nil, not an error.
  EXPECT_TRUE(NILP(Ffont_info(build_string("absent-12"), frame_object)));
}

TEST_F(FontOpen, FontInfoOfAFontsetOpensItsAsciiFont) {
  add_test_entity(a, "mono", 0);
  // Opened by its own name the fontset's registry would match no font.
  lisp_object name = Fnew_fontset(build_string("-*-mono-medium-r-normal-*-14-*-*-*-*-*-fontset-info"), Qnil);
  // The same fontset is reached by full name, by alias, in another letter case, through a wildcard
  // name and through a glob pattern. Each must lead to its ASCII font.
  for (const char *given : {"-*-mono-medium-r-normal-*-14-*-*-*-*-*-fontset-info", "fontset-info",
                            "FONTSET-INFO", "-*-*-*-*-*-*-*-*-*-*-*-*-fontset-info", "*-fontset-inf?"}) {
    SCOPED_TRACE(given);
    lisp_object info = Ffont_info(build_string(given), frame_object);
    ASSERT_TRUE(VECTORP(info));
    EXPECT_EQ(repr(AREF(info, 2)), "14");  // the pixel size of the ASCII font's name
  }
  // Opened directly, the full name finds nothing, so the successes above must have gone through
  // the fontset.
  EXPECT_TRUE(NILP(font_open_by_name(f, name)));
  // The default fontset has no ASCII font: its name is opened as given.
  EXPECT_EQ(signalled([&] { EXPECT_TRUE(NILP(Ffont_info(build_string("fontset-default"), frame_object))); }), "none");
}

TEST_F(FontOpen, FontAtAndInternalCharFontCheckTheirArguments) {
  lisp_object text = build_string("abc");
  // Positions are checked against a half-open range: in "abc" index 3 is already outside, as is ZV
  // in a buffer.
  struct row {
    const char *what;
    std::function<void()> call;
    const char *error;  // a prefix of the printed error
  } rows[] = {
      {"string end", [&] { Ffont_at(make_fixnum(3), Qnil, text); }, "(args-out-of-range \"abc\" 3)"},
      {"string start", [&] { Ffont_at(make_fixnum(-1), Qnil, text); }, "(args-out-of-range \"abc\" -1)"},
      {"marker in string", [&] { Ffont_at(Fpoint_marker(), Qnil, text); }, "(wrong-type-argument fixnump"},
      {"buffer end", [&] { Ffont_at(make_fixnum(ZV), Qnil, Qnil); }, "(args-out-of-range"},
      {"char position", [&] { Finternal_char_font(make_fixnum(ZV), Qnil); }, "(args-out-of-range"},
      {"negative char", [&] { Finternal_char_font(make_fixnum(BEGV), make_fixnum(-1)); }, "(wrong-type-argument wholenump -1)"},
      {"no char", [&] { Finternal_char_font(Qnil, Qt); }, "(wrong-type-argument characterp t)"},
  };
  // Position queries without a string require the current buffer to be the one the selected window
  // shows; the last check switches buffers to provoke the error.
  Fset_buffer(XWINDOW(selected_window)->contents);
  // The lambdas read BEGV and ZV when they are called, not when the table is built, so they see
  // the buffer with this text in it.
  insert_string("xyz");
  for (const row &r : rows) {
    std::string got = signalled(r.call);
    EXPECT_EQ(got.rfind(r.error, 0), 0u) << r.what << ": " << got;
  }
  // On a text terminal no font shows anything.
  EXPECT_TRUE(NILP(Ffont_at(make_fixnum(BEGV), Qnil, Qnil)));
  EXPECT_TRUE(NILP(Ffont_at(make_fixnum(0), Qnil, text)));
  EXPECT_TRUE(NILP(Finternal_char_font(make_fixnum(BEGV), Qnil)));
  EXPECT_TRUE(NILP(Finternal_char_font(Qnil, make_fixnum('a'))));
  // One past MAX_CHAR is a valid whole number, so it passes the argument check that -1 fails, and
  // simply has no font.
  EXPECT_TRUE(NILP(Finternal_char_font(make_fixnum(BEGV), make_fixnum(MAX_CHAR + 1))));
  Fset_buffer(Fget_buffer_create(build_string(" *elsewhere*"), Qnil));
  EXPECT_EQ(signalled([&] { Ffont_at(make_fixnum(1), Qnil, Qnil); }),
            "(error \"Specified window is not displaying the current buffer\")");
}

}  // namespace
