// Font vectors from native code: style values and their tables, digit
// runs, the extra list, copying, merging and clearing, pixel sizes, the
// bounded XLFD producer, registries to charsets, font-objects' names, and
// the name parsers checked against xfonts-base's fonts.dir files and
// fontconfig's fc-pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <glob.h>
#include <string>
#include <vector>

#include "alloc.h"
#include "charset.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// GoogleTest builds a new fixture for each test, but globals such as font_style_table live as long
// as the process. The tests that alter that table therefore save the vector they replace and put
// it back at their end.
class Font : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

// Parses a name into a fresh font-spec and gives nil when the parser returns a negative value, so
// callers can test with NILP. The cast drops const from what may be a string literal, so it holds
// only while the parser does not write through the pointer.
lisp_object spec_from(const char *name) {
  lisp_object spec = font_make_spec();
  if (font_parse_name(const_cast<char *>(name), ptrdiff_t(std::strlen(name)), spec) < 0) return Qnil;
  return spec;
}

// An unset property becomes the text "nil", so callers can compare it with a string or print it
// without a check of their own.
std::string symbol_text(lisp_object sym) { return NILP(sym) ? "nil" : std::string(SSDATA(SYMBOL_NAME(sym))); }

// Walks the live tables instead of a fixed list, so a row added to them is covered too. Each name
// goes to its packed value, and that value, stored in a spec, must lead back to the same name.
TEST_F(Font, EveryStyleNameGivesItsValueAndBack) {
  const font_property_index props[] = {FONT_WEIGHT_INDEX, FONT_SLANT_INDEX, FONT_WIDTH_INDEX};
  for (font_property_index prop : props) {
    // The three style tables lie in the order weight, slant, width, so the distance from
    // FONT_WEIGHT_INDEX picks one: 0, 1 or 2.
    lisp_object table = AREF(font_style_table, prop - FONT_WEIGHT_INDEX);
    for (intptr_t row = 0; row < ASIZE(table); row++) {
      lisp_object entry = AREF(table, row);
      // Slot 0 of a row holds its number; the names start at slot 1.
      for (intptr_t j = 1; j < ASIZE(entry); j++) {
        lisp_object name = AREF(entry, j);
        // The number sits above bit 8, the row in bits 4 to 7 and the name's position in bits 0 to
        // 3. Row and name thus have room for 0 to 15 each, which is why a table stops at sixteen
        // rows.
        int want = int(XFIXNUM(AREF(entry, 0)) << 8 | row << 4 | (j - 1));
        EXPECT_EQ(font_style_to_value(prop, name, false), want) << symbol_text(name);
        // Case folded, the same row and name.
        std::string upper = symbol_text(name);
        // toupper is undefined for negative values other than EOF, so the char is made unsigned
        // first.
        for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(font_style_to_value(prop, intern(upper.c_str()), false), want) << upper;
        lisp_object spec = font_make_spec();
        ASET(spec, prop, make_fixnum(want));
        EXPECT_TRUE(EQ(font_style_symbolic(spec, prop, false), name)) << symbol_text(name);
        // With the last argument true the answer is the row's first name, whichever of its names
        // was stored.
        EXPECT_TRUE(EQ(font_style_symbolic(spec, prop, true), AREF(entry, 1))) << symbol_text(name);
      }
    }
  }
  // The documented packed values.
  EXPECT_EQ(font_style_to_value(FONT_WEIGHT_INDEX, intern("bold"), false), 51312);
  // 46177 is 180 * 256 + 6 * 16 + 1: number 180, row 6, second name. The 51312 of bold is 200 *
  // 256 + 7 * 16 + 0, the first name of row 7.
  EXPECT_EQ(font_style_to_value(FONT_WEIGHT_INDEX, intern("semibold"), false), 46177);
  EXPECT_EQ(font_style_to_value(FONT_SLANT_INDEX, intern("italic"), false), 51248);
  EXPECT_EQ(font_style_to_value(FONT_WEIGHT_INDEX, intern("normal"), false), 20545);
  EXPECT_EQ(font_style_to_value(FONT_WEIGHT_INDEX, intern("Bold"), false), 51312);
}

// A number that heads a row converts either way. Another number gives -1 when strict, and the
// closest row's first name when lax.
TEST_F(Font, NumbersBetweenRowsTakeTheNearerOnlyWithNoerror) {
  struct row {
    font_property_index prop;
    // Strict is the result with noerror false, lax the one with noerror true. For 190, ten away
    // from both 180 and 200, lax is 180 << 8 | 6 << 4, or 46176.
    int number, strict, lax;
  } rows[] = {
      {FONT_WEIGHT_INDEX, 200, 200 << 8 | 7 << 4, 200 << 8 | 7 << 4},
      {FONT_WEIGHT_INDEX, 190, -1, 180 << 8 | 6 << 4},  // a tie goes to the lower row
      {FONT_WEIGHT_INDEX, 191, -1, 200 << 8 | 7 << 4},
      {FONT_WEIGHT_INDEX, 300, -1, 250 << 8 | 10 << 4},
      {FONT_WEIGHT_INDEX, 41, -1, 40 << 8 | 1 << 4},
      {FONT_WIDTH_INDEX, 10, -1, 50 << 8 | 0 << 4},  // before the first row
      {FONT_SLANT_INDEX, 0, 0, 0},
  };
  // The slant row shows that 0 is a valid packed value (number 0, row 0, first name), so failure
  // has to be tested as -1 and not as zero.
  for (const row &r : rows) {
    EXPECT_EQ(font_style_to_value(r.prop, make_fixnum(r.number), false), r.strict) << r.number;
    EXPECT_EQ(font_style_to_value(r.prop, make_fixnum(r.number), true), r.lax) << r.number;
  }
}

TEST_F(Font, UnknownNamesAddRowsUntilSixteen) {
  // The slant table has 5 rows; the first of value 100 is row 2 (normal).
  lisp_object original = AREF(font_style_table, 1);
  EXPECT_EQ(font_style_to_value(FONT_SLANT_INDEX, intern("ft-slant-0"), false), -1);
  // Five rows plus eleven new names fill the table to sixteen, the most that four row bits can
  // tell apart.
  for (int i = 0; i < 11; i++) {
    std::string name = "ft-slant-" + std::to_string(i);
    int added = font_style_to_value(FONT_SLANT_INDEX, intern(name.c_str()), true);
    // An unknown name gets the number 100 and the next free row. The first is 100 << 8 | 5 << 4,
    // or 25680, and the last, in row 15, is 25840.
    EXPECT_EQ(added, 100 << 8 | (5 + i) << 4) << name;
    // The next conversion, strict as well, finds the new row.
    EXPECT_EQ(font_style_to_value(FONT_SLANT_INDEX, intern(name.c_str()), false), added) << name;
  }
  EXPECT_EQ(ASIZE(AREF(font_style_table, 1)), 16);
  // A seventeenth name is taken as the first row of value 100, unrecorded.
  EXPECT_EQ(font_style_to_value(FONT_SLANT_INDEX, intern("ft-slant-extra"), true), 100 << 8 | 2 << 4);
  EXPECT_EQ(ASIZE(AREF(font_style_table, 1)), 16);
  EXPECT_EQ(font_style_to_value(FONT_SLANT_INDEX, intern("ft-slant-extra"), false), -1);
  // The Lisp variable keeps the table made at start-up.
  EXPECT_EQ(ASIZE(Vfont_slant_table), 5);
  // Without this, later tests in the same process would meet the invented slant names and a full
  // table.
  ASET(font_style_table, 1, original);
}

TEST_F(Font, MalformedStyleTablesSignal) {
  lisp_object original = AREF(font_style_table, 2);
  // Despite its name this is the whole width table, with a single row. That row is at first a
  // fixnum where a vector belongs.
  lisp_object bad_row = make_vector(1, make_fixnum(0));
  ASET(font_style_table, 2, bad_row);
  EXPECT_TRUE(signals_matching([] { font_style_to_value(FONT_WIDTH_INDEX, intern("x"), false); }, "vectorp"));
  // Now the row is a vector, but its slot 0 holds a symbol where the number should be.
  ASET(bad_row, 0, make_vector(2, intern("x")));
  EXPECT_TRUE(signals_matching([] { font_style_to_value(FONT_WIDTH_INDEX, intern("x"), false); }, "fixnump"));
  lisp_object row = make_vector(2, make_fixnum(50));
  // The number is right this time, and the slot for the first name holds a fixnum. The reverse
  // conversion is the one that finds it.
  ASET(row, 1, make_fixnum(3));
  ASET(bad_row, 0, row);
  lisp_object spec = font_make_spec();
  // 50 << 8 has zero in its row and name bits, so it points at row 0 and slot 1, the bad name just
  // stored.
  ASET(spec, FONT_WIDTH_INDEX, make_fixnum(50 << 8));
  EXPECT_TRUE(signals_matching([spec] { font_style_symbolic(spec, FONT_WIDTH_INDEX, false); }, "symbolp"));
  ASET(font_style_table, 2, original);
}

// The last argument forces a symbol. Without it a run of digits becomes a fixnum and loses its
// leading zeros; with it "0012" keeps them. One letter among the digits, as in "12a", gives a
// symbol anyway.
TEST_F(Font, DigitRunsAndSymbols) {
  EXPECT_TRUE(NILP(font_intern_prop("*", 1, false)));
  EXPECT_TRUE(NILP(font_intern_prop("*", 1, true)));
  EXPECT_EQ(repr(font_intern_prop("0012", 4, false)), "12");
  EXPECT_TRUE(EQ(font_intern_prop("0012", 4, true), intern("0012")));
  EXPECT_TRUE(EQ(font_intern_prop("12a", 3, false), intern("12a")));
  EXPECT_TRUE(EQ(font_intern_prop("", 0, false), intern("")));
  std::string largest = std::to_string(MOST_POSITIVE_FIXNUM);
  EXPECT_EQ(repr(font_intern_prop(largest.c_str(), ptrdiff_t(largest.size()), false)), largest);
  // One more digit makes the number ten times too large. The signal carries the digits as text,
  // since no fixnum could hold them.
  std::string over = std::to_string(MOST_POSITIVE_FIXNUM) + "0";
  lisp_object err = error_from([&] { font_intern_prop(over.c_str(), ptrdiff_t(over.size()), false); });
  EXPECT_EQ(repr(err), "(overflow-error \"" + over + "\")");
  // Valid multibyte text is taken as such.
  lisp_object sym = font_intern_prop("\xc3\xa9t\xc3\xa9", 6, true);
  EXPECT_TRUE(EQ(Fmultibyte_string_p(SYMBOL_NAME(sym)), Qt)) << repr(sym);
  EXPECT_EQ(SBYTES(SYMBOL_NAME(sym)), 6);
}

// Extras form an alist sorted by key name, whatever the order of the calls.
TEST_F(Font, ExtrasStayInNameOrder) {
  lisp_object spec = font_make_spec();
  font_put_extra(spec, QCscript, intern("latin"));
  font_put_extra(spec, QClang, intern("ja"));
  font_put_extra(spec, intern(":zz"), Qt);
  font_put_extra(spec, intern(":m"), Qt);
  EXPECT_EQ(repr(AREF(spec, FONT_EXTRA_INDEX)), "((:lang . ja) (:m . t) (:script . latin) (:zz . t))");
  // A key already present has its value replaced in place. Qunbound as the value removes the key,
  // and does nothing for a key that is not there.
  font_put_extra(spec, QClang, intern("en"));
  font_put_extra(spec, intern(":absent"), Qunbound);
  font_put_extra(spec, intern(":m"), Qunbound);
  EXPECT_EQ(repr(AREF(spec, FONT_EXTRA_INDEX)), "((:lang . en) (:script . latin) (:zz . t))");
}

TEST_F(Font, CopyMergeAndClear) {
  lisp_object object = font_make_object(0, Qnil, 12);
  ASET(object, FONT_TYPE_INDEX, intern("ft-driver"));
  ASET(object, FONT_FAMILY_INDEX, intern("Mono"));
  // The copy must drop the :font-entity entry, which ties an object to its entity, and keep :lang.
  ASET(object, FONT_EXTRA_INDEX, list2(Fcons(QCfont_entity, Qt), Fcons(QClang, intern("ja"))));
  lisp_object copy = copy_font_spec(object);
  EXPECT_TRUE(FONT_SPEC_P(copy));
  EXPECT_TRUE(NILP(AREF(copy, FONT_TYPE_INDEX)));
  EXPECT_EQ(repr(AREF(copy, FONT_SIZE_INDEX)), "12");
  EXPECT_EQ(repr(AREF(copy, FONT_EXTRA_INDEX)), "((:lang . ja))");
  // The :lang pair itself must be a new cons, not only the list around it, or a change to the
  // copy's value would show in the object.
  EXPECT_FALSE(EQ(XCAR(AREF(copy, FONT_EXTRA_INDEX)), XCAR(XCDR(AREF(object, FONT_EXTRA_INDEX)))));
  EXPECT_TRUE(signals_matching([] { copy_font_spec(make_fixnum(1)); }, "wrong-type-argument font 1"));
  ASET(copy, FONT_EXTRA_INDEX, list1(make_fixnum(3)));
  EXPECT_TRUE(signals_matching([copy] { copy_font_spec(copy); }, "listp 3"));

  lisp_object from = font_make_spec(), to = font_make_spec();
  ASET(from, FONT_FAMILY_INDEX, intern("Sans"));
  ASET(from, FONT_EXTRA_INDEX, list2(Fcons(QClang, intern("en")), Fcons(QCscript, intern("latin"))));
  ASET(to, FONT_FOUNDRY_INDEX, intern("adobe"));
  ASET(to, FONT_EXTRA_INDEX, list1(Fcons(QClang, intern("ja"))));
  // FROM's :lang replaces TO's, and its :script, new to TO, goes in front, so the result is not in
  // name order. TO keeps its own list, as the check on it shows.
  lisp_object merged = merge_font_spec(from, to);
  EXPECT_TRUE(EQ(AREF(merged, FONT_FAMILY_INDEX), intern("Sans")));
  EXPECT_TRUE(NILP(AREF(merged, FONT_FOUNDRY_INDEX)));  // FROM's nil too replaces
  EXPECT_EQ(repr(AREF(merged, FONT_EXTRA_INDEX)), "((:script . latin) (:lang . en))");
  EXPECT_EQ(repr(AREF(to, FONT_EXTRA_INDEX)), "((:lang . ja))");

  // Clearing a face's font property and what depends on it.
  struct row {
    font_property_index prop;
    // Slot numbers expected to be nil afterwards. Clearing the family leaves only 5 and 6, weight
    // and slant; clearing the weight touches no slot but its own.
    std::vector<int> cleared;
  } rows[] = {
      {FONT_FAMILY_INDEX, {1, 2, 3, 4, 7, 8, 9, 10, 11}},
      {FONT_FOUNDRY_INDEX, {1, 3, 4, 8, 9, 10, 11}},
      {FONT_SIZE_INDEX, {8, 9, 10, 11}},
      {FONT_WIDTH_INDEX, {7, 11}},
      {FONT_WEIGHT_INDEX, {5}},
  };
  for (const row &r : rows) {
    lisp_object font = font_make_spec();
    // Each slot holds its own index, so a slot that was wrongly cleared, moved or overwritten
    // shows up. Slot 0, the type, is left out.
    for (int i = 1; i < FONT_EXTRA_INDEX; i++) ASET(font, i, make_fixnum(i));
    ASET(font, FONT_EXTRA_INDEX, list1(Fcons(QCname, build_string("x"))));
    lisp_object attrs[20];
    for (lisp_object &a : attrs) a = Qnil;
    // Index 15 is where font_clear_prop looks for the face's font. It stores a changed copy there,
    // because the font itself may be shared.
    attrs[15] = font;
    font_clear_prop(attrs, r.prop);
    EXPECT_FALSE(EQ(attrs[15], font)) << r.prop;
    for (int i = 1; i < FONT_EXTRA_INDEX; i++) {
      bool cleared = std::find(r.cleared.begin(), r.cleared.end(), i) != r.cleared.end();
      EXPECT_EQ(NILP(AREF(attrs[15], i)), cleared) << r.prop << " slot " << i;
      EXPECT_EQ(XFIXNUM(AREF(font, i)), i);  // the face's own font is left alone
    }
    // The extras go in every one of these cases, so the :name put there does not outlive the
    // properties it described.
    EXPECT_TRUE(NILP(AREF(attrs[15], FONT_EXTRA_INDEX))) << r.prop;
  }
  // An unset property other than the four leaves the attribute as it was.
  lisp_object font = font_make_spec();
  lisp_object attrs[20];
  for (lisp_object &a : attrs) a = Qnil;
  attrs[15] = font;
  font_clear_prop(attrs, FONT_SLANT_INDEX);
  EXPECT_TRUE(EQ(attrs[15], font));
}

TEST_F(Font, PixelSizesAndSaturation) {
  frame *f = decode_live_frame(Qnil);
  // The one pixel expected below for a float size holds only on a frame without a window system,
  // so the test stops here on any other.
  ASSERT_FALSE(FRAME_WINDOW_P(f));
  lisp_object spec = font_make_spec();
  EXPECT_EQ(font_pixel_size(f, spec), 0);
  ASET(spec, FONT_SIZE_INDEX, make_fixnum(17));
  EXPECT_EQ(font_pixel_size(f, spec), 17);
  ASET(spec, FONT_SIZE_INDEX, make_fixnum(MOST_POSITIVE_FIXNUM));
  // A fixnum is a size in pixels and is clamped to the int range instead of losing its high bits.
  EXPECT_EQ(font_pixel_size(f, spec), INT32_MAX);
  ASET(spec, FONT_SIZE_INDEX, make_float(12.0));
  EXPECT_EQ(font_pixel_size(f, spec), 1);  // no window system: one pixel
  struct row {
    double in;
    int out;
  } rows[] = {{16.44, 16}, {-3.7, -3}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {NAN, 0}, {INFINITY, INT32_MAX}};
  // Fractions are cut towards zero, so -3.7 gives -3. NaN and values out of range need answers of
  // their own, since converting them to int directly is undefined in C++.
  for (const row &r : rows) EXPECT_EQ(font_saturate_int(r.in), r.out) << r.in;
}

TEST_F(Font, BoundedXlfdFailsWhereUnboundedSucceeds) {
  lisp_object spec = font_make_spec();
  std::string family(250, 'f');
  ASET(spec, FONT_FAMILY_INDEX, intern(family.c_str()));
  char buf[256];
  EXPECT_EQ(font_unparse_xlfd(spec, 0, buf, sizeof buf), -1);
  char *name = font_dynamic_unparse_xlfd(spec, 0);
  // Fourteen dashes and thirteen wildcards surround the family: 27 + 250 = 277. The dynamic
  // producer allocates the string, and the caller releases it with xfree.
  EXPECT_EQ(std::strlen(name), 277u);
  xfree(name);
  // Just fitting: the name and its terminator.
  ASET(spec, FONT_FAMILY_INDEX, intern(std::string(228, 'f').c_str()));
  // 228 + 27 = 255 characters and the terminator fill the 256 bytes exactly. One more letter in
  // the family must give -1, not a shortened name.
  EXPECT_EQ(font_unparse_xlfd(spec, 0, buf, sizeof buf), 255);
  ASET(spec, FONT_FAMILY_INDEX, intern(std::string(229, 'f').c_str()));
  EXPECT_EQ(font_unparse_xlfd(spec, 0, buf, sizeof buf), -1);
  // A registry or style name longer than the buffer allows.
  lisp_object short_spec = font_make_spec();
  ASET(short_spec, FONT_REGISTRY_INDEX, intern("abcdef"));
  EXPECT_EQ(font_unparse_xlfd(short_spec, 0, buf, 10), -1);
  // The registry is unset again so that the weight alone is what overruns the next small buffer.
  ASET(short_spec, FONT_REGISTRY_INDEX, Qnil);
  ASET(short_spec, FONT_WEIGHT_INDEX, make_fixnum(font_style_to_value(FONT_WEIGHT_INDEX, intern("bold"), false)));
  EXPECT_EQ(font_unparse_xlfd(short_spec, 0, buf, 5), -1);
  // The pixel size argument fills a missing size.
  EXPECT_GT(font_unparse_xlfd(short_spec, 14, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "-*-*-bold-*-*-*-14-*-*-*-*-*-*-*");
}

TEST_F(Font, MatrixFields) {
  // The size is the fourth number of the matrix, cut to an integer, and ~ stands for a minus sign.
  // Fewer than four numbers, or a word among them, gives -1.
  struct row {
    const char *text;
    int value;
  } rows[] = {{"[1 0 0 12]", 12}, {"[~1 ~0.5 0 17.9]", 17}, {"[1 2 3]", -1}, {"[1 x 3 4]", -1}, {"[0 0 0 ~4]", -4}};
  for (const row &r : rows) EXPECT_EQ(parse_matrix(r.text, ptrdiff_t(std::strlen(r.text))), r.value) << r.text;
}

TEST_F(Font, RegistriesToCharsets) {
  lisp_object ascii = intern("ascii"), unicode = intern("unicode");
  ASSERT_FALSE(NILP(charset_symbol_attributes(ascii)));
  ASSERT_FALSE(NILP(charset_symbol_attributes(unicode)));
  // Each value takes another form: a symbol serves as both encoding and repertory, a cons gives
  // them separately, and a nil cdr means no repertory. The first entry names a charset that does
  // not exist, so its registries must fail.
  Vfont_encoding_alist =
      list4(Fcons(build_string("^ft-none"), intern("ft-no-such-charset")), Fcons(build_string("ft-ascii"), ascii),
            Fcons(build_string("^ft-uni"), Fcons(unicode, Qnil)),
            Fcons(build_string("^ft-mixed"), Fcons(unicode, ascii)));
  charset *enc = nullptr, *rep = nullptr;
  EXPECT_EQ(font_registry_charsets(intern("FT-ASCII-0"), &enc, &rep), 0);  // matched ignoring case
  EXPECT_EQ(enc, CHARSET_FROM_ID(charset_ascii));
  EXPECT_EQ(rep, enc);
  EXPECT_EQ(font_registry_charsets(intern("ft-uni-1"), &enc, &rep), 0);
  EXPECT_EQ(enc, CHARSET_FROM_ID(charset_unicode));
  // The calls before left the ASCII charset in rep, so a null here shows that the function writes
  // the pointer even when there is no repertory.
  EXPECT_EQ(rep, nullptr);
  EXPECT_EQ(font_registry_charsets(intern("ft-mixed"), &enc, &rep), 0);
  EXPECT_EQ(enc, CHARSET_FROM_ID(charset_unicode));
  EXPECT_EQ(rep, CHARSET_FROM_ID(charset_ascii));
  EXPECT_EQ(font_registry_charsets(intern("ft-none-1"), &enc, &rep), -1);
  EXPECT_TRUE(NILP(find_font_encoding(build_string("ft-none-1"))));
  // Answers are cached: a changed alist no longer matters for registries met.
  Vfont_encoding_alist = Qnil;
  // First asked in upper case and now in lower. With the alist empty the answer has to come from
  // the cache, whose lookup must ignore case as well.
  EXPECT_EQ(font_registry_charsets(intern("ft-ascii-0"), &enc, &rep), 0);
  EXPECT_EQ(enc, CHARSET_FROM_ID(charset_ascii));
  EXPECT_EQ(font_registry_charsets(intern("ft-none-1"), &enc, &rep), -1);
  lisp_object cached = Fassq(intern("ft-none-1"), font_charset_alist);
  // A failure is cached too, as a registry with nothing after it. A success holds the two charset
  // ids, as in the ft-mixed entry.
  EXPECT_EQ(repr(cached), "(ft-none-1)");
  EXPECT_EQ(repr(Fassq(intern("ft-mixed"), font_charset_alist)),
            "(ft-mixed " + std::to_string(charset_unicode) + " . " + std::to_string(charset_ascii) + ")");
}

TEST_F(Font, ObjectsTakeTheirNames) {
  lisp_object entity = font_make_entity();
  ASET(entity, FONT_FAMILY_INDEX, intern("Mono"));
  ASET(entity, FONT_FOUNDRY_INDEX, intern("ft"));
  ASET(entity, FONT_WEIGHT_INDEX, make_fixnum(font_style_to_value(FONT_WEIGHT_INDEX, intern("bold"), false)));
  ASET(entity, FONT_SIZE_INDEX, make_fixnum(0));
  ASET(entity, FONT_SPACING_INDEX, make_fixnum(100));
  ASET(entity, FONT_AVGWIDTH_INDEX, make_fixnum(0));
  ASET(entity, FONT_REGISTRY_INDEX, intern("iso10646-1"));
  ASET(entity, FONT_EXTRA_INDEX, list1(Fcons(QClang, intern("ja"))));
  // The entity has size 0, so the object takes its size from the last argument, 13.9 cut to 13.
  // Both names below are built from that 13.
  lisp_object object = font_build_object(0, intern("ft-driver"), entity, 13.9);
  ASSERT_TRUE(FONT_OBJECT_P(object));
  EXPECT_TRUE(EQ(AREF(object, FONT_TYPE_INDEX), intern("ft-driver")));
  EXPECT_EQ(repr(AREF(object, FONT_SIZE_INDEX)), "13");
  // Spacing 100 is written as the letter m in the XLFD but as a number in the fontconfig name.
  EXPECT_EQ(repr(font_get_name(object)), "\"-ft-Mono-bold-*-*-*-13-*-*-*-m-0-iso10646-1\"");
  EXPECT_EQ(repr(AREF(object, FONT_FULLNAME_INDEX)),
            "\"Mono:pixelsize=13:foundry=ft:weight=bold:spacing=100:scalable=true\"");
  // The object gets its own list of extras, so adding to it leaves the entity as it was.
  EXPECT_FALSE(EQ(AREF(object, FONT_EXTRA_INDEX), AREF(entity, FONT_EXTRA_INDEX)));
  EXPECT_TRUE(XFONT_OBJECT(object)->driver == nullptr);
  // A float size is written as points; with nothing else the XLFD stands in.
  lisp_object bare = font_make_entity();
  ASET(bare, FONT_FAMILY_INDEX, intern("Sans"));
  ASET(bare, FONT_SIZE_INDEX, make_float(10.5));
  char buf[256];
  ASSERT_GT(font_unparse_fcname(bare, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Sans-10");
  lisp_object empty = font_build_object(0, Qnil, font_make_entity(), 0);
  EXPECT_EQ(repr(AREF(empty, FONT_FULLNAME_INDEX)), repr(AREF(empty, FONT_NAME_INDEX)));
  // Printed by its name.
  EXPECT_EQ(value_or_error("(prin1-to-string ft-object)"), "error (void-variable ft-object)");
  // Set only now, because the check before needs the variable to be void still.
  Fset(intern("ft-object"), object);
  Fset(intern("ft-entity"), entity);
  EXPECT_EQ(value_or_error("(prin1-to-string ft-object)"),
            "\"#<font-object \"-ft-Mono-bold-*-*-*-13-*-*-*-m-0-iso10646-1\">\"");
  // The fields follow the slot order from type to average width. The weight is printed as its
  // name, not as its packed number.
  EXPECT_EQ(value_or_error("(prin1-to-string ft-entity)"),
            "\"#<font-entity nil ft Mono nil iso10646-1 bold nil nil 0 nil 100 0>\"");
  // With a true second argument font-xlfd-name folds each run of wildcards into one, so the three
  // before 13 become a single one.
  EXPECT_EQ(value_or_error("(list (fontp ft-object 'font-object) (fontp ft-entity 'font-entity) (font-get ft-object "
                           ":otf) (font-xlfd-name ft-object) (font-xlfd-name ft-object t))"),
            "(t t (nil) \"-ft-Mono-bold-*-*-*-13-*-*-*-m-0-iso10646-1\" \"-ft-Mono-bold-*-13-*-m-0-iso10646-1\")");
  // An entity refuses a change to its style properties but accepts an unknown key such as :foo,
  // which goes to its extras.
  EXPECT_EQ(value_or_error("(font-put ft-entity :weight 'bold)"), "error (wrong-type-argument font-spec #<other>)");
  EXPECT_EQ(value_or_error("(list (font-put ft-entity :foo 1) (font-get ft-entity :foo))"), "(1 1)");
}

// Every XLFD name of the installed fonts.dir files parses as a full name
// (into an entity, which refuses partial ones) and prints back to a name
// that parses to the same properties.
TEST_F(Font, FontsDirNamesRoundTrip) {
  glob_t g;
  if (glob("/usr/share/fonts/X11/*/fonts.dir", 0, nullptr, &g) != 0) GTEST_SKIP() << "xfonts-base is not installed";
  int names = 0;
  for (size_t i = 0; i < g.gl_pathc; i++) {
    std::ifstream in(g.gl_pathv[i]);
    std::string line;
    std::getline(in, line);  // the count
    while (std::getline(in, line)) {
      // The file name ends at the first space. The XLFD after it may hold spaces of its own, so
      // the line is not split any further.
      size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      std::string name = line.substr(space + 1);
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
      if (name.empty() || name[0] != '-') continue;  // aliases of other files
      names++;
      lisp_object entity = font_make_entity();
      ASSERT_EQ(font_parse_xlfd(name.c_str(), ptrdiff_t(name.size()), entity), 0) << name;
      char buf[512];
      int len = font_unparse_xlfd(entity, 0, buf, sizeof buf);
      ASSERT_GT(len, 0) << name;
      // A scalable font (size 0) prints its sizes as wildcards, a partial
      // name that only a spec takes; the wildcard leaves the size unset.
      bool partial = std::memchr(buf, '*', size_t(len)) != nullptr;
      lisp_object again = partial ? font_make_spec() : font_make_entity();
      ASSERT_EQ(font_parse_xlfd(buf, len, again), 0) << name << " -> " << buf;
      // Slot 0 is skipped because a name does not state the driver type; the loop ends before the
      // extras.
      for (int slot = 1; slot < FONT_EXTRA_INDEX; slot++) {
        lisp_object a = AREF(entity, slot), b = AREF(again, slot);
        if (slot == FONT_SIZE_INDEX && partial && EQ(a, make_fixnum(0))) {
          EXPECT_TRUE(NILP(b)) << name << " -> " << buf;
        } else if (slot >= FONT_WEIGHT_INDEX && slot <= FONT_WIDTH_INDEX && FIXNUMP(a) && FIXNUMP(b)) {
          // The name written may be the row's other spelling without dashes.
          EXPECT_EQ(XFIXNUM(a) >> 8, XFIXNUM(b) >> 8) << name << " slot " << slot;
        } else {
          EXPECT_EQ(repr(a), repr(b)) << name << " -> " << buf << " slot " << slot;
        }
      }
    }
  }
  globfree(&g);
  // Guards against a run that passes because the files were found but hardly a name in them was
  // checked.
  EXPECT_GT(names, 100);
}

// fc-pattern's reading of the same names: family, size and weight.
TEST_F(Font, FontconfigNamesAgreeWithFcPattern) {
  if (run_command("command -v fc-pattern >/dev/null").status != 0) GTEST_SKIP() << "fontconfig is not installed";
  const char *names[] = {"Monospace-12",        "Monospace-12:bold",      "DejaVu Sans-10.5:light",
                         "Sans-8:medium",       "Foo:weight=semibold",    "Foo:weight=black:slant=italic",
                         "Foo-7:thin",          "Foo:weight=ultralight" , "Foo-20:demibold",
                         "Foo:weight=book",     "Foo:heavy",              "Foo:weight=extrabold",
                         "Foo-9.5:black",       "Foo:weight=ultrabold",   "Bar-14:weight=semilight"};
  for (const char *name : names) {
    // The single quotes keep a name with a space, such as DejaVu Sans, as one argument.
    run_result r = run_command(std::string("fc-pattern '") + name + "'", true);
    ASSERT_EQ(r.status, 0) << name;
    // Takes the text between "key: " and the first bracket, so a line reading size: 12(s) gives
    // "12"; a key that is missing gives an empty string. The leading tab keeps "size" from
    // matching inside "pixelsize".
    auto field = [&r](const char *key) -> std::string {
      std::string needle = std::string("\t") + key + ": ";
      size_t at = r.out.find(needle);
      if (at == std::string::npos) return "";
      size_t end = r.out.find('(', at + needle.size());
      return r.out.substr(at + needle.size(), end - at - needle.size());
    };
    lisp_object spec = spec_from(name);
    ASSERT_FALSE(NILP(spec)) << name;
    std::string family = field("family");
    if (!family.empty()) family = family.substr(1, family.size() - 2);  // quoted
    EXPECT_EQ(symbol_text(AREF(spec, FONT_FAMILY_INDEX)), family.empty() ? "nil" : family) << name;
    std::string size = field("size");
    // The size in such a name is in points and is stored as a float. Anything else is read as -1
    // in the comparison, which equals none of the sizes listed.
    lisp_object ours = AREF(spec, FONT_SIZE_INDEX);
    if (size.empty())
      EXPECT_TRUE(NILP(ours)) << name;
    else
      EXPECT_DOUBLE_EQ(FLOATP(ours) ? XFLOAT_DATA(ours) : -1, std::stod(size)) << name;
    std::string weight = field("weight");
    // The number without its row and name bits, or -1 when the name sets no weight, as with
    // Monospace-12.
    int numeric = FONT_WEIGHT_NUMERIC(spec);
    if (weight.empty()) {
      EXPECT_EQ(numeric, -1) << name;
    } else if (std::stoi(weight) == 75) {
      EXPECT_EQ(numeric, 80) << name;  // fontconfig weighs book 75, the table 80
    } else {
      EXPECT_EQ(numeric, std::stoi(weight)) << name;
    }
  }
}

}  // namespace

namespace {

// The mere presence of the variable turns logging off, even when it is empty. Each case starts a
// new process, because the environment has to be in place before the program runs.
TEST(FontStart, LoggingFollowsTheEnvironment) {
  struct row {
    const char *env;
    const char *log;
  } rows[] = {{"env -u RERID_FONT_LOG", "t"}, {"env RERID_FONT_LOG=", "nil"}, {"env RERID_FONT_LOG=1", "nil"}};
  for (const row &r : rows) {
    // princ writes the value with no quotes or newline, so the output can be compared whole.
    run_result got = run_command(std::string(r.env) + " " RERID_BUILD_DIR "/rerid --batch --eval '(princ font-log)'");
    EXPECT_EQ(got.out, r.log) << r.env;
  }
}

}  // namespace
