// Glyph strings of automatic compositions: the layout test, the cache and
// its ids, dropping a font's entries, widths with metrics, the zero-width
// adjustment, and glyph strings filled from a font's back end.
#include <gtest/gtest.h>

#include "alloc.h"
#include "composite.h"
#include "fns.h"
#include "font.h"
#include "font_backend.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lread.h"

namespace {

lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class Gstrings : public TestWidthTable {
 protected:
  void SetUp() override {
    TestWidthTable::SetUp();
    b = reset_test_font_backend(0, "gstring-test");
    entity = add_test_entity(b, "fixed", 0);
    font_a = open_test_font(b, entity, 16);  // 8 wide, 12 above the baseline, 4 below
    font_b = open_test_font(b, entity, 20);
    Fclear_composition_cache();
  }
  // A glyph string [[FONT C...] nil GLYPH...] with glyphs written as in TEXT
  // (a vector of glyph vectors, read), for the characters of CHARS.
  static lisp_object gstring(lisp_object font_object, const char *chars, const char *glyphs) {
    lisp_object s = build_string(chars);
    lisp_object header = make_nil_vector(SCHARS(s) + 1);
    ASET(header, 0, font_object);
    for (ptrdiff_t i = 0; i < SCHARS(s); i++) ASET(header, i + 1, Faref(s, make_fixnum(i)));
    lisp_object g = read_form(glyphs);
    lisp_object out = make_nil_vector(ASIZE(g) + 2);
    ASET(out, 0, header);
    for (ptrdiff_t i = 0; i < ASIZE(g); i++) ASET(out, i + 2, AREF(g, i));
    return out;
  }
  test_font_backend *b;
  lisp_object entity, font_a, font_b;
};

TEST_F(Gstrings, TheLayoutTest) {
  lisp_object ok = gstring(font_a, "ab", "[[0 0 97 97 8 0 8 12 4 nil] nil nil]");
  EXPECT_TRUE(composition_gstring_p(ok));
  EXPECT_TRUE(composition_gstring_p(read_form("[[no-conversion 97] nil]")));  // a terminal's, no glyphs
  EXPECT_TRUE(composition_gstring_p(read_form("[[no-conversion 97] 3 [0 0 97 97 1 0 1 1 0 nil] nil [x]]")));
  const char *bad[] = {
      "[[no-conversion 97]]",                               // no id slot
      "[[utf-8] nil]",                              // no characters
      "[[nil 97] nil]",                             // neither a font nor a coding system
      "[[no-such-coding 97] nil]",
      "[[no-conversion -1] nil]",                           // a character that is none
      "[[no-conversion a] nil]",
      "[[no-conversion 97] -2]",                            // an id that is none
      "[[no-conversion 97] x]",
      "[[no-conversion 97] nil [0 0 97 97 1 0 1 1 0]]",     // a glyph of 9 slots
      "[[no-conversion 97] nil (0 0 97 97 1 0 1 1 0 nil)]",
      "[utf-8 97]", "(1 2)", "[]",
  };
  for (const char *text : bad) EXPECT_FALSE(composition_gstring_p(read_form(text))) << text;
  EXPECT_FALSE(composition_gstring_p(gstring(entity, "a", "[]")));  // an entity is no font-object
}

TEST_F(Gstrings, CachedCopiesHaveTheirIds) {
  lisp_object g = gstring(font_a, "ab", "[[0 1 97 97 8 0 8 12 4 [1 2 3]] [0 1 98 98 0 0 0 0 0 nil] nil nil]");
  lisp_object header = Fcopy_sequence(LGSTRING_HEADER(g));
  EXPECT_TRUE(NILP(composition_gstring_lookup_cache(header)));
  lisp_object c = composition_gstring_put_cache(g, -1);
  ASSERT_TRUE(FIXNATP(LGSTRING_ID(c)));
  EXPECT_EQ(ASIZE(c), 4);  // the glyphs up to the first nil
  EXPECT_TRUE(NILP(LGSTRING_ID(g)));
  EXPECT_TRUE(EQ(composition_gstring_lookup_cache(header), c));
  EXPECT_TRUE(EQ(composition_gstring_from_id(XFIXNUM(LGSTRING_ID(c))), c));
  // A copy: what is done to the original later does not reach it.
  ASET(LGSTRING_GLYPH(g, 0), LGLYPH_IX_WIDTH, make_fixnum(99));
  ASET(AREF(LGSTRING_GLYPH(g, 0), LGLYPH_IX_ADJUSTMENT), 2, make_fixnum(99));
  ASET(LGSTRING_HEADER(g), 1, make_fixnum('z'));
  EXPECT_EQ(repr(LGSTRING_GLYPH(c, 0)), "[0 1 97 97 8 0 8 12 4 [1 2 3]]");
  EXPECT_EQ(XFIXNUM(LGSTRING_CHAR(c, 0)), 'a');
  // A length given takes that many glyphs; none, or a first slot that is
  // nil, leaves header and id alone.
  lisp_object g1 = gstring(font_a, "abc", "[[0 0 97 97 8 0 8 12 4 nil] [1 1 98 98 8 0 8 12 4 nil] nil]");
  EXPECT_EQ(ASIZE(composition_gstring_put_cache(g1, 1)), 3);
  EXPECT_EQ(ASIZE(composition_gstring_put_cache(gstring(font_a, "x", "[nil [0 0 1 1 1 1 1 1 1 nil]]"), -1)), 2);
  EXPECT_EQ(ASIZE(composition_gstring_put_cache(gstring(font_a, "y", "[]"), 5)), 2);
  // The same header cached again: the index now stands for the new copy.
  lisp_object again = composition_gstring_put_cache(gstring(font_a, "ab", "[[0 0 97 97 5 0 5 1 0 nil]]"), -1);
  EXPECT_TRUE(EQ(LGSTRING_ID(again), LGSTRING_ID(c)));
  EXPECT_TRUE(EQ(composition_gstring_lookup_cache(header), again));
  // Ids that are not in the table give nothing.
  for (ptrdiff_t id : {ptrdiff_t(-1), ptrdiff_t(100000)}) EXPECT_TRUE(NILP(composition_gstring_from_id(id)));
  // Cleared: nothing is found, and the old ids are gone.
  ptrdiff_t id = XFIXNUM(LGSTRING_ID(c));
  Fclear_composition_cache();
  EXPECT_TRUE(NILP(composition_gstring_lookup_cache(header)));
  EXPECT_TRUE(NILP(composition_gstring_from_id(id)));
}

TEST_F(Gstrings, ClosingAFontDropsItsGlyphStrings) {
  lisp_object a1 = composition_gstring_put_cache(gstring(font_a, "ab", "[[0 0 97 97 8 0 8 12 4 nil]]"), -1);
  lisp_object a2 = composition_gstring_put_cache(gstring(font_a, "cd", "[[0 0 99 99 8 0 8 12 4 nil]]"), -1);
  lisp_object b1 = composition_gstring_put_cache(gstring(font_b, "ab", "[[0 0 97 97 10 0 10 15 5 nil]]"), -1);
  lisp_object t1 = composition_gstring_put_cache(read_form("[[no-conversion 97] nil [0 0 97 97 1 0 1 1 0 nil]]"), -1);
  composition_gstring_cache_clear_font(font_a);
  EXPECT_TRUE(NILP(composition_gstring_lookup_cache(LGSTRING_HEADER(a1))));
  EXPECT_TRUE(NILP(composition_gstring_from_id(XFIXNUM(LGSTRING_ID(a2)))));
  for (lisp_object kept : {b1, t1}) {
    EXPECT_TRUE(EQ(composition_gstring_lookup_cache(LGSTRING_HEADER(kept)), kept));
    EXPECT_TRUE(EQ(composition_gstring_from_id(XFIXNUM(LGSTRING_ID(kept))), kept));
  }
}

TEST_F(Gstrings, WidthsAndInkExtents) {
  struct {
    const char *glyphs;
    int from, to;
    int width, lbearing, rbearing, ascent, descent;
  } cases[] = {
      // No glyphs: the font's ascent and descent, nothing else.
      {"[]", 0, 0, 0, 0, 0, 12, 4},
      {"[[0 0 97 97 8 0 8 10 2 nil] [1 1 98 98 6 -1 7 14 3 nil]]", 0, 2, 14, 0, 15, 14, 4},
      {"[[0 0 97 97 8 0 8 10 2 nil] [1 1 98 98 6 -1 7 14 3 nil]]", 1, 2, 6, -1, 7, 14, 4},
      // An adjustment moves the ink and replaces the advance.
      {"[[0 0 97 97 8 0 8 10 2 nil] [0 0 769 769 8 1 5 16 0 [-6 3 0]]]", 0, 2, 8, 0, 8, 13, 4},
      {"[[0 0 97 97 8 0 8 10 2 [2 -5 11]]]", 0, 1, 11, 0, 10, 15, 4},
      // An adjustment that is no vector gives no advance.
      {"[[0 0 97 97 8 0 8 10 2 t] [1 1 98 98 6 0 6 10 2 nil]]", 0, 2, 6, 0, 8, 12, 4},
      // TO beyond the glyphs stops at the end.
      {"[[0 0 97 97 8 0 8 10 2 nil]]", 0, 9, 8, 0, 8, 12, 4},
  };
  for (auto &c : cases) {
    lisp_object g = gstring(font_a, "ab", c.glyphs);
    font_metrics m{};
    EXPECT_EQ(composition_gstring_width(g, c.from, c.to, &m), c.width) << c.glyphs;
    EXPECT_EQ(composition_gstring_width(g, c.from, c.to, nullptr), c.width) << c.glyphs;
    EXPECT_EQ(m.width, c.width) << c.glyphs;
    EXPECT_EQ(m.lbearing, c.lbearing) << c.glyphs;
    EXPECT_EQ(m.rbearing, c.rbearing) << c.glyphs;
    EXPECT_EQ(m.ascent, c.ascent) << c.glyphs;
    EXPECT_EQ(m.descent, c.descent) << c.glyphs;
  }
  // Without a font-object the ascent starts at 1 and the descent at 0.
  font_metrics m{};
  composition_gstring_width(read_form("[[no-conversion 97] nil [0 0 97 97 1 0 1 0 0 nil]]"), 0, 1, &m);
  EXPECT_EQ(m.ascent, 1);
  EXPECT_EQ(m.descent, 0);
}

TEST_F(Gstrings, ZeroWidthClustersGetAUnit) {
  struct {
    const char *glyphs, *adjusted;
  } cases[] = {
      {"[[0 0 97 97 0 0 0 0 0 nil]]", "[[0 0 97 97 0 0 0 0 0 [0 0 1]]]"},
      // A cluster of two glyphs: its first glyph takes the unit.
      {"[[0 1 97 97 0 0 0 0 0 nil] [0 1 98 98 0 0 0 0 0 nil]]",
       "[[0 1 97 97 0 0 0 0 0 [0 0 1]] [0 1 98 98 0 0 0 0 0 nil]]"},
      // Widths that cancel out are a zero sum too.
      {"[[0 1 97 97 3 0 0 0 0 nil] [0 1 98 98 0 0 0 0 0 [0 0 -3]]]",
       "[[0 1 97 97 3 0 0 0 0 [0 0 4]] [0 1 98 98 0 0 0 0 0 [0 0 -3]]]"},
      {"[[0 0 97 97 5 0 0 0 0 [2 3 0]]]", "[[0 0 97 97 5 0 0 0 0 [2 3 1]]]"},
      // A width adjustment that is no number counts 0 and becomes 1.
      {"[[0 0 97 97 5 0 0 0 0 [2 3 x]]]", "[[0 0 97 97 5 0 0 0 0 [2 3 1]]]"},
      // Clusters with width are left alone; each cluster is judged apart.
      {"[[0 0 97 97 8 0 0 0 0 nil] [1 1 98 98 0 0 0 0 0 nil] nil [2 2 99 99 0 0 0 0 0 nil]]",
       "[[0 0 97 97 8 0 0 0 0 nil] [1 1 98 98 0 0 0 0 0 [0 0 1]] nil [2 2 99 99 0 0 0 0 0 nil]]"},
  };
  for (auto &c : cases) {
    lisp_object g = gstring(font_a, "abc", c.glyphs);
    composition_gstring_adjust_zero_width(g);
    EXPECT_EQ(repr(Fsubstring(g, make_fixnum(2), Qnil)), c.adjusted) << c.glyphs;
  }
}

TEST_F(Gstrings, GlyphsComeFromTheFontsBackEnd) {
  lisp_object s = build_string("a\u4e00b");
  lisp_object g = Fcomposition_get_gstring(make_fixnum(0), make_fixnum(3), font_a, s);
  EXPECT_TRUE(EQ(AREF(LGSTRING_HEADER(g), 0), font_a));
  // What the font has: its code and its extents; what it lacks: the
  // character and its width in columns.
  EXPECT_EQ(repr(LGSTRING_GLYPH(g, 0)), "[0 0 97 97 8 0 8 12 4 nil]");
  EXPECT_EQ(repr(LGSTRING_GLYPH(g, 1)), "[1 1 19968 19968 2 0 2 1 0 nil]");
  EXPECT_EQ(repr(LGSTRING_GLYPH(g, 2)), "[2 2 98 98 8 0 8 12 4 nil]");
  // What the font's family covers, it has.
  b->coverage = list1(Fcons(intern("fixed"), Fcons(make_fixnum(0x4e00), make_fixnum(0x4e00))));
  g = Fcomposition_get_gstring(make_fixnum(1), make_fixnum(2), font_b, s);
  EXPECT_EQ(repr(LGSTRING_GLYPH(g, 0)), "[0 0 19968 19968 10 0 10 15 5 nil]");
  // Once cached, the cached copy is what comes back, with its id.
  lisp_object cached = composition_gstring_put_cache(g, -1);
  lisp_object again = Fcomposition_get_gstring(make_fixnum(1), make_fixnum(2), font_b, s);
  EXPECT_TRUE(EQ(again, cached));
  EXPECT_TRUE(FIXNATP(LGSTRING_ID(again)));
  // A closed font is asked nothing.
  ASET(font_a, FONT_TYPE_INDEX, Qnil);
  g = Fcomposition_get_gstring(make_fixnum(0), make_fixnum(1), font_a, s);
  EXPECT_EQ(repr(LGSTRING_GLYPH(g, 0)), "[0 0 97 97 1 0 1 1 0 nil]");
}

}  // namespace
