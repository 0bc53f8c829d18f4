// Static compositions: registration by components (methods, glyph counts,
// column widths, the shared key), the validity test and finding runs.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "composite.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// The reader returns a cons of the object and the index where reading stopped, so the car is the
// object alone and trailing text in the literal goes unnoticed.
lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

// The registry behind n_compositions and composition_hash_table is global and outlives each test.
// The tests therefore compare counts before and after a call, or ids with each other, and never
// expect a fixed id.
class Composite : public TestWidthTable {
 protected:
  // The id of COMPONENTS (read syntax) registered over all of TEXT.
  static ptrdiff_t register_over(const char *text, const char *components, lisp_object *prop_out = nullptr) {
    lisp_object s = build_string(text);
    // The length is in characters, not bytes: a text of one three-byte character between two ASCII
    // letters gives 3, not 5.
    ptrdiff_t n = SCHARS(s);
    // This is the unregistered form ((LENGTH . COMPONENTS) . FUNC) with FUNC nil. A fresh cons is
    // built for every call because registration rewrites it in place.
    lisp_object prop = Fcons(Fcons(make_fixnum(n), read_form(components)), Qnil);
    // Handed out before the call, so that a caller sees the same cons after registration or
    // refusal.
    if (prop_out) *prop_out = prop;
    return get_composition_id(0, 0, n, prop, s);
  }
};

// The glyph count comes from the components where there are any and from the text otherwise. The
// column width follows from where the glyphs end up, not from the width of the text.
TEST_F(Composite, MethodsGlyphsAndWidthsByComponents) {
  // With rules, glyphs and rules alternate, so n elements hold (n + 1) / 2 glyphs: 3 give 2, 5
  // give 3, and the pair of vectors gives 1. Without rules the widest glyph decides the columns,
  // so one wide character among narrow ones gives 2. The literal before "b" is split because the
  // hex escape would otherwise take the b as another digit.
  struct {
    const char *text, *components;
    composition_method method;
    int glyphs, columns;
  } cases[] = {
      {"abc", "nil", COMPOSITION_RELATIVE, 3, 1},
      {"a\xE4\xB8\x80" "b", "nil", COMPOSITION_RELATIVE, 3, 2},
      {"a", "?x", COMPOSITION_WITH_ALTCHARS, 1, 1},
      {"a", "\"ab\"", COMPOSITION_WITH_ALTCHARS, 2, 1},
      {"ab", "\"\xE4\xB8\x80q\"", COMPOSITION_WITH_ALTCHARS, 2, 2},
      {"ab", "(?x 24 ?y)", COMPOSITION_WITH_RULE_ALTCHARS, 2, 2},
      {"ab", "[?x 24 ?y 24 ?z]", COMPOSITION_WITH_RULE_ALTCHARS, 3, 3},
      {"ab", "(#x4e00 13 ?y)", COMPOSITION_WITH_RULE_ALTCHARS, 2, 2},
      {"ab", "(?y 13 #x4e00)", COMPOSITION_WITH_RULE_ALTCHARS, 2, 2},
      // The new glyph's right edge on the left edge so far: it sticks out left.
      {"ab", "(?x 2 ?y)", COMPOSITION_WITH_RULE_ALTCHARS, 2, 2},
      {"ab", "[[?a] [?b]]", COMPOSITION_WITH_RULE_ALTCHARS, 1, 1},
      {"ab", "(?q)", COMPOSITION_WITH_RULE_ALTCHARS, 1, 1},
  };
  for (auto &c : cases) {
    ptrdiff_t id = register_over(c.text, c.components);
    // Must stop the test here, since composition_of would otherwise be asked for the record of id
    // -1.
    ASSERT_GE(id, 0) << c.components;
    composition *cmp = composition_of(id);
    EXPECT_EQ(cmp->method, c.method) << c.components;
    EXPECT_EQ(cmp->glyph_count, c.glyphs) << c.components;
    EXPECT_EQ(cmp->column_width, c.columns) << c.components;
    EXPECT_EQ(cmp->font, nullptr);
    EXPECT_NE(cmp->glyph_offsets, nullptr);
  }
}

TEST_F(Composite, InvalidComponentsAreNotRegistered) {
  // The first two end on a rule with no glyph after it, the next two have something other than an
  // integer as the rule. The last two open with a vector like the accepted [[?a] [?b]], but lack a
  // second vector.
  const char *components[] = {"(?a 24)", "[?a 24]", "(?a foo ?b)", "[?a 1.5 ?b]", "(?a . ?b)", "1.5",
                              "sym", "[[?a] ?b]", "[[?a]]"};
  for (const char *c : components) {
    // A refused value must not use up an id either, so the count is taken anew for each entry.
    ptrdiff_t before = n_compositions;
    lisp_object prop;
    EXPECT_EQ(register_over("abc", c, &prop), -1) << c;
    EXPECT_EQ(n_compositions, before) << c;
    EXPECT_TRUE(CONSP(XCAR(prop))) << c;  // left in its unregistered form
  }
  // A pseudovector.
  lisp_object s = build_string("ab");
  // A char-table shares the vectorlike tag with plain vectors, so testing the tag alone would not
  // keep it out.
  lisp_object prop = Fcons(Fcons(make_fixnum(2), Fmake_char_table(Qnil, Qnil)), Qnil);
  EXPECT_EQ(get_composition_id(0, 0, 2, prop, s), -1);
  // A length that does not match, no characters, not a cons.
  prop = Fcons(Fcons(make_fixnum(3), Qnil), Qnil);
  EXPECT_EQ(get_composition_id(0, 0, 2, prop, s), -1);
  EXPECT_EQ(get_composition_id(0, 0, 0, Fcons(Fcons(make_fixnum(0), Qnil), Qnil), s), -1);
  EXPECT_EQ(get_composition_id(0, 0, 2, make_fixnum(2), s), -1);
  // Registered-looking values: the id must be in the table.
  ASSERT_GE(register_over("zz", "?z"), 0);
  // Ids run from 0 to n_compositions - 1, which makes n_compositions itself the first one outside
  // the table.
  for (intmax_t id : {intmax_t(n_compositions), intmax_t(n_compositions) + 7, intmax_t(-1)}) {
    prop = list3(make_fixnum(id), make_fixnum(2), make_vector(1, make_fixnum('z')));
    EXPECT_EQ(get_composition_id(0, 0, 2, prop, s), -1) << id;
    EXPECT_FALSE(composition_valid_p(0, 2, prop)) << id;
  }
  // The last id in use is accepted, even though the key slot here is nil: the id and the length
  // decide. The registration of "zz" above guarantees that there is such an id.
  prop = list3(make_fixnum(n_compositions - 1), make_fixnum(2), Qnil);
  EXPECT_EQ(get_composition_id(0, 0, 2, prop, s), n_compositions - 1);
}

TEST_F(Composite, EqualComponentsShareOneRecord) {
  lisp_object p1, p2;
  ptrdiff_t id = register_over("ab", "(?m 24 ?n)", &p1);
  ptrdiff_t before = n_compositions;
  lisp_object car1 = p1;
  ASSERT_GE(id, 0);
  // The text differs but the components are equal, and the components are the key.
  EXPECT_EQ(register_over("cd", "(?m 24 ?n)", &p2), id);
  EXPECT_EQ(n_compositions, before);
  // Rewritten in place: (ID LENGTH KEY . FUNC) with the key stored first.
  EXPECT_TRUE(EQ(p1, car1));
  EXPECT_EQ(repr(p1), repr(p2));
  EXPECT_TRUE(EQ(Fnth(make_fixnum(2), p1), Fnth(make_fixnum(2), p2)));
  EXPECT_TRUE(EQ(Fnth(make_fixnum(2), p1), composition_of(id)->components_key));
  EXPECT_EQ(XFIXNUM(Fnth(make_fixnum(1), p2)), 2);
  // Components nil take the text's characters as key: same text, same id.
  ptrdiff_t t1 = register_over("xyz", "nil"), t2 = register_over("xyz", "nil"), t3 = register_over("xyw", "nil");
  EXPECT_EQ(t1, t2);
  EXPECT_NE(t1, t3);
  // Registered keys survive collection while only the registry holds them.
  lisp_object key = composition_of(id)->components_key;
  p1 = p2 = Qnil;
  Fgarbage_collect();
  // The list (?m 24 ?n) was turned into a vector for the key, with ?m as 109 and ?n as 110.
  EXPECT_EQ(repr(key), "[109 24 110]");
  EXPECT_GE(hash_lookup(XHASH_TABLE(composition_hash_table), key), 0);
}

TEST_F(Composite, ValidityOfRuns) {
  ptrdiff_t id = register_over("q", "?q");
  ASSERT_GE(id, 0);
  // A value is valid only if its length equals END - START: ((3)) fits 1 to 4 but not 1 to 3.
  // Components may be nil, a string, a vector, a character or a list; a symbol or a float is
  // refused.
  struct {
    const char *value;
    ptrdiff_t start, end;
    bool valid;
  } cases[] = {
      {"((3))", 1, 4, true},          {"((3))", 1, 3, false},
      {"((2 . \"ab\"))", 0, 2, true}, {"((2 . [1 2]))", 0, 2, true},
      {"((2 . ?a) . f)", 0, 2, true}, {"((2 a b))", 0, 2, true},
      {"((2 . sym))", 0, 2, false},   {"((2 . 1.5))", 0, 2, false},
      {"((x))", 0, 2, false},         {"(nil)", 0, 2, false},
      {"x", 0, 2, false},             {"(sym 2)", 0, 2, false},
  };
  for (auto &c : cases)
    EXPECT_EQ(composition_valid_p(c.start, c.end, read_form(c.value)), c.valid) << c.value << " " << c.start;
  EXPECT_TRUE(composition_valid_p(0, 1, list3(make_fixnum(id), make_fixnum(1), Qnil)));
  EXPECT_FALSE(composition_valid_p(0, 2, list3(make_fixnum(id), make_fixnum(1), Qnil)));
  // An id without a length after it cannot be matched against the run.
  EXPECT_FALSE(composition_valid_p(0, 1, list1(make_fixnum(id))));
}

TEST_F(Composite, FindCompositionTowardsALimit) {
  lisp_object s = build_string("abcdefghij");
  // Leaves two runs, 2 to 4 and 6 to 9, with plain characters before, between and after them.
  compose_text(2, 4, Qnil, Qnil, s);
  compose_text(6, 9, make_fixnum('x'), Qnil, s);
  // A limit of -1 looks at POS only. A larger limit searches forward and excludes the limit
  // itself: 4 to 6 finds nothing, while 4 to 7 meets character 6 and reports the whole run 6 to 9.
  // A smaller limit searches backward, where POS may be the end of a run, as 9 is.
  struct {
    ptrdiff_t pos, limit;
    bool found;
    ptrdiff_t start, end;
  } cases[] = {
      {2, -1, true, 2, 4}, {3, -1, true, 2, 4}, {4, -1, false, 0, 0}, {0, -1, false, 0, 0},
      {0, 10, true, 2, 4}, {4, 10, true, 6, 9}, {4, 6, false, 0, 0},  {4, 7, true, 6, 9},
      {9, 0, true, 6, 9},  {6, 0, true, 6, 9},  {5, 0, true, 2, 4},   {5, 4, false, 0, 0},
      {2, 0, true, 2, 4},  {1, 0, false, 0, 0}, {4, 4, false, 0, 0},
  };
  for (auto &c : cases) {
    ptrdiff_t start = -1, end = -1;
    lisp_object prop = Qnil;
    bool found = find_composition(c.pos, c.limit, &start, &end, &prop, s);
    EXPECT_EQ(found, c.found) << c.pos << " -> " << c.limit;
    if (found && c.found) {
      EXPECT_EQ(start, c.start) << c.pos << " -> " << c.limit;
      EXPECT_EQ(end, c.end) << c.pos << " -> " << c.limit;
      EXPECT_TRUE(composition_valid_p(start, end, prop));
    }
  }
}

// Copies of property runs: composition values get new conses, the source's
// plists stay as they were.
TEST_F(Composite, ValueCopiesLeaveTheSourceAlone) {
  lisp_object s = build_string("abcd");
  compose_text(0, 2, Qnil, Qnil, s);
  // Adds a second run without a composition, which the copying has to pass over.
  Fput_text_property(make_fixnum(2), make_fixnum(4), intern("face"), intern("bold"), s);
  lisp_object original = Fget_text_property(make_fixnum(0), Qcomposition, s);
  lisp_object runs = text_property_list(s, make_fixnum(0), make_fixnum(4), Qnil);
  make_composition_value_copy(runs);
  EXPECT_TRUE(EQ(Fget_text_property(make_fixnum(0), Qcomposition, s), original));
  bool saw = false;
  for (lisp_object r = runs; CONSP(r); r = XCDR(r)) {
    lisp_object value = Fplist_get(Fnth(make_fixnum(2), XCAR(r)), Qcomposition, Qnil);
    if (NILP(value)) continue;
    // Without this mark the test would also pass if the list held no composition at all.
    saw = true;
    EXPECT_FALSE(EQ(value, original));
    // Only the outermost cons is new; its car and cdr are shared. That is enough, because
    // registration rewrites that outer cons and so leaves the source's value as it was.
    EXPECT_TRUE(EQ(XCAR(value), XCAR(original)));
    EXPECT_TRUE(EQ(XCDR(value), XCDR(original)));
  }
  EXPECT_TRUE(saw);
}

}  // namespace
