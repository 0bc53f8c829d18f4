// Equality, ordering and hashing of values, and hash tables: growth, entry
// and bucket order, keyword errors, user-defined tests, copies, the weak
// sweep with an injected survival predicate, and thawing a frozen table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "fns.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// The one-line builders below keep the expectation tables readable. A symbol built twice from one
// name is the same object, while strings, floats and bignums come out as new objects, which is
// what lets the tests tell eq, eql and equal apart.
lisp_object sym(const char *name) { return intern(name); }
lisp_object fx(intmax_t n) { return make_fixnum(n); }
lisp_object str(const char *s) { return build_string(s); }
// The byte count comes from strlen, so S cannot contain a NUL byte; bytes above 0x7F stay single
// raw bytes.
lisp_object uni(const char *s) { return make_unibyte_string(s, ptrdiff_t(std::strlen(s))); }
// NCHARS must agree with the encoding in S, as the byte length alone comes from strlen: "\xC3\xA9"
// is two bytes but one character, so it is passed with 1.
lisp_object multi(const char *s, ptrdiff_t nchars) { return make_multibyte_string(s, nchars, ptrdiff_t(std::strlen(s))); }
// A multibyte string of the one character C.
lisp_object mbchar(int c) {
  // The buffer has room for the longest encoding of one character, and CHAR_STRING returns how
  // many bytes it wrote. The bytes are not NUL-terminated, so that length has to be passed on.
  unsigned char buf[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(c, buf);
  return make_multibyte_string(reinterpret_cast<const char *>(buf), 1, len);
}
lisp_object big(const char *digits) { return make_bignum_str(digits, 10); }
lisp_object flt(double d) { return make_float(d); }
bool truthy(lisp_object x) { return !NILP(x); }

lisp_object list(std::initializer_list<lisp_object> items) {
  lisp_object result = Qnil;
  // Consing puts each item in front, so the items are taken from last to first: for {1, 2} the 2
  // is consed onto nil, then the 1 onto (2), giving (1 2). No items give nil.
  for (auto it = std::rbegin(items); it != std::rend(items); ++it) result = Fcons(*it, result);
  return result;
}

lisp_object vec(std::initializer_list<lisp_object> items) {
  lisp_object v = make_vector(ptrdiff_t(items.size()), Qnil);
  ptrdiff_t i = 0;
  for (lisp_object x : items) ASET(v, i++, x);
  return v;
}

lisp_object record(std::initializer_list<lisp_object> items) {
  int n = int(items.size());
  // All N slots hold Lisp objects. Items land in order, so the first one fills slot 0, the place
  // of a record's type tag.
  lisp_object r = make_lisp_ptr(allocate_pseudovector(n, n, n, PVEC_RECORD), Lisp_Vectorlike);
  int i = 0;
  for (lisp_object x : items) ASET(r, i++, x);
  return r;
}

lisp_object bool_vector(const char *bits) {
  // The object holds one word for the size and then the words of bits, none of them Lisp objects.
  // BITS is read from left to right: in "10110" bits 0, 2 and 3 are set. The size has to be stored
  // before the bits are written through the Lisp object.
  intptr_t n = intptr_t(std::strlen(bits)), words = bool_vector_words(n);
  auto *v = reinterpret_cast<lisp_bool_vector *>(
      allocate_pseudovector(int(1 + words), 0, int(1 + words), PVEC_BOOL_VECTOR));
  v->size = n;
  lisp_object o = make_lisp_ptr(v, Lisp_Vectorlike);
  for (intptr_t i = 0; i < n; i++) bool_vector_set(o, i, bits[i] == '1');
  return o;
}

lisp_object marker_at(lisp_object buf, intptr_t pos) {
  // The fields are filled in directly, so POS is not checked against the buffer's text; the tests
  // use positions such as 3 in buffers they have put no text into. A nil BUF gives a marker that
  // points nowhere. Character and byte position get the same number.
  lisp_object m = Fmake_marker();
  XMARKER(m)->buf = NILP(buf) ? nullptr : XBUFFER(buf);
  XMARKER(m)->charpos = XMARKER(m)->bytepos = pos;
  return m;
}

lisp_object overlay(lisp_object plist) {
  // One of the three slots, the property list, is a Lisp object. The overlay is not attached to
  // any buffer here, which is enough for comparing property lists.
  auto *ov = reinterpret_cast<lisp_overlay *>(allocate_pseudovector(3, 1, 3, PVEC_OVERLAY));
  ov->plist = plist;
  return make_lisp_ptr(ov, Lisp_Vectorlike);
}

// Calls make-hash-table with ARGS as its flat keyword and value arguments. The array limits a call
// to 16 of them; no arguments give the defaults, an eql table of size 0.
lisp_object make_table(std::initializer_list<lisp_object> args) {
  lisp_object a[16];
  ptrdiff_t n = 0;
  for (lisp_object x : args) a[n++] = x;
  return Fmake_hash_table(n, a);
}

// The accessors from here on separate three numbers that are easily confused: the entries
// allocated (size), the entries in use (count), and the buckets of the index, which is a power of
// two.
lisp_hash_table *ht(lisp_object table) { return XHASH_TABLE(table); }
intmax_t size_of(lisp_object t) { return XFIXNUM(Fhash_table_size(t)); }
intmax_t count_of(lisp_object t) { return XFIXNUM(Fhash_table_count(t)); }
intmax_t index_size_of(lisp_object t) { return XFIXNUM(Finternal__hash_table_index_size(t)); }

// Keys of TABLE in maphash order, printed.
std::string keys_in_order(lisp_object table) {
  std::string out;
  // The scan goes over all allocated entries by number, not over the buckets, so freed and never
  // used entries have to be skipped by their key.
  lisp_hash_table *h = ht(table);
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++)
    if (!hash_unused_entry_key_p(HASH_KEY(h, i))) out += (out.empty() ? "" : " ") + repr(HASH_KEY(h, i));
  return out;
}

class Equality : public ::testing::Test {
 protected:
  // Symbols, buffers and subrs need a running Lisp world, which is set up before the first test of
  // the suite.
  static void SetUpTestSuite() { ensure_lisp_world(); }
  // SymbolsWithPosition turns this flag on. Clearing it here rather than in the test body keeps it
  // from leaking into later tests even when an assertion leaves the body early.
  void TearDown() override { symbols_with_pos_enabled = false; }
};

// --- The list walks ------------------------------------------------------------------------

// The checked walk polls for quit when its reference moves; the safe walk never does.
TEST_F(Equality, CheckedWalkPollsForQuit) {
  lisp_object l = Qnil;
  for (int i = 0; i < 10; i++) l = Fcons(fx(i), l);
  int steps = 0;
  // The flag is raised before the walk starts, so the first poll for quit ends it. The count lives
  // outside the lambda and survives the jump out.
  Vquit_flag = Qt;
  lisp_object err = error_from([&] {
    lisp_object tail = l;
    FOR_EACH_TAIL(tail) steps++;
  });
  // The flag goes down before anything else is evaluated, because any code that polls would quit
  // as well.
  Vquit_flag = Qnil;
  EXPECT_EQ(repr(err), "(quit)");
  EXPECT_EQ(steps, 2);  // the first move comes after two steps
  Vquit_flag = Qt;
  steps = 0;
  lisp_object tail = l;
  FOR_EACH_TAIL_SAFE(tail) steps++;
  Vquit_flag = Qnil;
  EXPECT_EQ(steps, 10);
}

// --- eql and equal -----------------------------------------------------------------------

TEST_F(Equality, EqlAndEqualOnAtoms) {
  // Negating the NaN flips its sign bit, so the two NaNs differ in their bits though both are NaN.
  // Numeric comparison would call even identical NaNs unequal; eql and equal go by the bits.
  double nan = std::nan(""), other_nan = -std::nan("");
  lisp_object b1 = big("123456789012345678901234567890"), b2 = big("123456789012345678901234567890");
  // Numbers of different types are never eql, even with one mathematical value:
  // 4611686018427387904 is 2^62, too big for a fixnum and exact as a double, yet the bignum and
  // the float differ. Strings separate eql from equal, since two objects with the same text are
  // equal but not eql.
  struct row {
    lisp_object a, b;
    bool eql, equal;
  } rows[] = {
      {flt(0.0), flt(-0.0), false, false},
      {flt(1.5), flt(1.5), true, true},
      {flt(nan), flt(nan), true, true},
      {flt(nan), flt(other_nan), false, false},  // different bit patterns
      {flt(1.0), fx(1), false, false},
      {b1, b2, true, true},
      {b1, big("123456789012345678901234567891"), false, false},
      {big("4611686018427387904"), flt(4611686018427387904.0), false, false},
      {fx(7), fx(7), true, true},
      {sym("a"), sym("b"), false, false},
      {str("abc"), str("abc"), false, true},
      {uni("abc"), multi("abc", 3), false, true},  // multibyteness alone does not count
      {uni("\xE9"), multi("\xC1\xA9", 1), false, false},  // raw byte 0xE9: byte counts differ
      {uni("\xE9"), multi("\xC3\xA9", 1), false, false},  // é
      {str("abc"), str("abd"), false, false},
  };
  // Equality is checked in both directions because the operands may take different paths, such as
  // unibyte against multibyte. The variant without quitting has to agree with Fequal on each row.
  for (const row &r : rows) {
    EXPECT_EQ(truthy(Feql(r.a, r.b)), r.eql) << repr(r.a);
    EXPECT_EQ(truthy(Fequal(r.a, r.b)), r.equal) << repr(r.a);
    EXPECT_EQ(truthy(Fequal(r.b, r.a)), r.equal) << repr(r.a);
    EXPECT_EQ(equal_no_quit(r.a, r.b), r.equal) << repr(r.a);
  }
}

TEST_F(Equality, EqualOnStructures) {
  lisp_object buf1 = Fget_buffer_create(str("equal-1"), Qnil), buf2 = Fget_buffer_create(str("equal-2"), Qnil);
  // Vectors, records, bool vectors, markers and overlays compare by contents, buffers and hash
  // tables by identity, so two empty tables differ. Length and type count too: a vector is not
  // equal to a record with the same element, and 1011 is not equal to 10110 although the same bits
  // are set.
  struct row {
    lisp_object a, b;
    bool equal;
  } rows[] = {
      {list({fx(1), str("x"), flt(2.0)}), list({fx(1), str("x"), flt(2.0)}), true},
      {list({fx(1), fx(2)}), list({fx(1), fx(2), fx(3)}), false},
      {Fcons(fx(1), fx(2)), Fcons(fx(1), fx(2)), true},
      {Fcons(fx(1), fx(2)), Fcons(fx(1), fx(3)), false},
      {vec({fx(1), list({str("a")})}), vec({fx(1), list({str("a")})}), true},
      {vec({fx(1)}), vec({fx(1), fx(2)}), false},
      {vec({fx(1)}), record({fx(1)}), false},
      {record({sym("r"), str("s")}), record({sym("r"), str("s")}), true},
      {bool_vector("10110"), bool_vector("10110"), true},
      {bool_vector("10110"), bool_vector("10111"), false},
      {bool_vector("1011"), bool_vector("10110"), false},
      {marker_at(buf1, 3), marker_at(buf1, 3), true},
      {marker_at(buf1, 3), marker_at(buf1, 4), false},
      {marker_at(buf1, 3), marker_at(buf2, 3), false},
      {marker_at(Qnil, 0), marker_at(Qnil, 0), true},
      {buf1, buf2, false},
      {make_table({}), make_table({}), false},
      {overlay(list({sym("face"), str("bold")})), overlay(list({sym("face"), str("bold")})), true},
      {overlay(list({sym("face"), str("bold")})), overlay(list({sym("face"), str("it")})), false},
  };
  for (const row &r : rows) {
    EXPECT_EQ(truthy(Fequal(r.a, r.b)), r.equal) << repr(r.a);
    // Each left operand must also be equal to itself, which covers the buffers and tables that
    // equal nothing else.
    EXPECT_EQ(truthy(Fequal(r.a, r.a)), true) << repr(r.a);
  }
}

// Each of X and Y is a list whose only element is itself: the pair memory
// notices the revisit; cdr cycles signal unless the tails meet.
TEST_F(Equality, CircularStructures) {
  lisp_object x = list({Qnil}), y = list({Qnil});
  // Here the cycle goes through the car, so the comparison recurses into the same pair (x, y)
  // instead of walking a tail. Without memory of pairs already being compared it would descend
  // until the depth limit.
  XSETCAR(x, x);
  XSETCAR(y, y);
  EXPECT_EQ(Fequal(x, y), Qt);
  lisp_object v = vec({Qnil}), w = vec({Qnil});
  ASET(v, 0, v);
  ASET(w, 0, w);
  EXPECT_EQ(Fequal(v, w), Qt);

  lisp_object a = list({fx(1), fx(2), fx(3)}), b = list({fx(1), fx(2), fx(3)});
  // XCDR(XCDR(a)) is the third and last cons; pointing its cdr at the head closes the cycle 1 2 3
  // 1 2 3 and so on.
  XSETCDR(XCDR(XCDR(a)), a);
  XSETCDR(XCDR(XCDR(b)), b);
  // An object compared with itself is settled by identity, cycle or not. Two separate cycles with
  // the same elements give no difference to stop at and no shared tail, so the comparison below
  // has to signal.
  EXPECT_EQ(Fequal(a, a), Qt);
  lisp_object err = error_from([&] { Fequal(a, b); });
  ASSERT_TRUE(CONSP(err));
  EXPECT_EQ(XCAR(err), Qcircular_list);
  // Two lists that run into one shared cycle are equal once their tails meet.
  lisp_object c = Fcons(fx(1), a), d = Fcons(fx(1), a);
  // C and D are distinct conses in front of the same cycle: after one step both tails are the
  // object A, and the walk stops there without going round.
  EXPECT_EQ(Fequal(c, d), Qt);
}

TEST_F(Equality, DepthLimit) {
  // Wraps the fixnum 0 in DEPTH levels of one-element lists or vectors. Each call builds new
  // objects, so identity cannot cut the comparison short.
  auto nested = [](int depth, bool through_vectors) {
    lisp_object o = fx(0);
    for (int i = 0; i < depth; i++) o = through_vectors ? vec({o}) : list({o});
    return o;
  };
  EXPECT_EQ(Fequal(nested(150, false), nested(150, false)), Qt);
  EXPECT_EQ(Fequal(nested(150, true), nested(150, true)), Qt);
  // 150 levels pass and 300 fail for lists and vectors alike, so the tests pin the limit between
  // those depths without naming it. Exceeding it has to end in a Lisp error, not in an overflow of
  // the C++ stack.
  for (bool through_vectors : {false, true}) {
    lisp_object a = nested(300, through_vectors), b = nested(300, through_vectors);
    EXPECT_TRUE(signals_matching([&] { Fequal(a, b); }, "^\\(error \"Stack overflow in equal\"\\)$"));
  }
  // A long list is a loop over its tail, not nesting.
  lisp_object l1 = Qnil, l2 = Qnil;
  for (int i = 0; i < 10000; i++) {
    l1 = Fcons(fx(i), l1);
    l2 = Fcons(fx(i), l2);
  }
  EXPECT_EQ(Fequal(l1, l2), Qt);
  // The variant without quitting has to cope with the long list in the same way.
  EXPECT_TRUE(equal_no_quit(l1, l2));
}

TEST_F(Equality, IncludingProperties) {
  lisp_object a = str("hello"), b = str("hello"), c = str("hello");
  // A and B carry the property on characters 0 and 1, C on character 1 alone. The text is the same
  // in all three, so any difference found below comes from the property intervals.
  Fput_text_property(fx(0), fx(2), sym("face"), list({str("bold")}), a);
  Fput_text_property(fx(0), fx(2), sym("face"), list({str("bold")}), b);  // equal, not eq, values
  Fput_text_property(fx(1), fx(2), sym("face"), list({str("bold")}), c);
  EXPECT_EQ(Fequal_including_properties(a, b), Qt);
  EXPECT_EQ(Fequal_including_properties(a, c), Qnil);
  EXPECT_EQ(Fequal(a, c), Qt);
  // The comparison of properties carries down into list elements; it is not limited to the two
  // arguments themselves.
  EXPECT_EQ(Fequal_including_properties(list({a}), list({c})), Qnil);
  EXPECT_EQ(Fsxhash_equal_including_properties(a), Fsxhash_equal_including_properties(b));
  EXPECT_NE(Fsxhash_equal_including_properties(a), Fsxhash_equal_including_properties(c));
  // Plain sxhash-equal has to ignore properties, because equal does: A and C are equal, so
  // different codes would break equal hash tables.
  EXPECT_EQ(Fsxhash_equal(a), Fsxhash_equal(c));
}

TEST_F(Equality, SymbolsWithPosition) {
  lisp_object s = sym("foo");
  // P1 and P2 are two objects for the same symbol and position; P3 differs from them in position
  // alone.
  lisp_object p1 = build_symbol_with_pos(s, fx(10)), p2 = build_symbol_with_pos(s, fx(10));
  lisp_object p3 = build_symbol_with_pos(s, fx(11));
  // Switched off: compared as objects; hashed by identity.
  EXPECT_EQ(Feql(p1, s), Qnil);
  EXPECT_EQ(Fequal(p1, s), Qnil);
  // While the flag is off, two such objects are equal when both symbol and position match, so P1
  // equals P2 but not P3.
  EXPECT_EQ(Fequal(p1, p2), Qt);
  EXPECT_EQ(Fequal(p1, p3), Qnil);
  EXPECT_NE(Fsxhash_equal(p1), Fsxhash_equal(p2));
  // With the flag on, a positioned symbol stands for its bare symbol: the position drops out of
  // comparison, and hash codes have to follow. Otherwise P1 and foo would be equal but land in
  // different buckets.
  symbols_with_pos_enabled = true;
  EXPECT_EQ(Feql(p1, s), Qt);
  EXPECT_EQ(Fequal(list({p1}), list({s})), Qt);
  EXPECT_EQ(Fequal(p1, p3), Qt);
  EXPECT_EQ(Fsxhash_eq(p1), Fsxhash_eq(s));
  EXPECT_EQ(Fsxhash_equal(p3), Fsxhash_equal(s));
  EXPECT_TRUE(eq_comparable_value(p1));
  // An entry stored under the positioned symbol must be found by the bare one, which needs the
  // hash and the comparison to look through the position together.
  lisp_object table = make_table({sym(":test"), Qeq});
  Fputhash(p1, fx(1), table);
  EXPECT_EQ(Fgethash(s, table, Qnil), fx(1));
}

// --- value< --------------------------------------------------------------------------------

TEST_F(Equality, ValueLessThan) {
  // The names run against the order of creation: "order-a" sorts before "order-b" although it is
  // made later, so the rows cannot pass by comparing ages.
  lisp_object live = Fget_buffer_create(str("order-b"), Qnil), other = Fget_buffer_create(str("order-a"), Qnil);
  lisp_object killed = Fget_buffer_create(str("order-killed"), Qnil);
  // A buffer without a name counts as killed. Clearing the field gives that state directly,
  // without running the code that kills buffers.
  BVAR(XBUFFER(killed), name) = Qnil;
  double nan = std::nan("");
  // Sequences are decided by their first difference, and a proper prefix comes first: (2) is above
  // (1 9), and bits 011 are below 0110. Markers go by buffer before position, so position 5 in
  // order-a is below position 2 in order-b. An order of 0 does not mean equal: NaN against 1 is
  // unordered, and byte 233 against character 233 are not equal either.
  struct row {
    lisp_object a, b;
    int order;  // -1: a < b; 1: b < a; 0: neither
  } rows[] = {
      {Qnil, list({fx(1)}), -1},
      {list({fx(1), fx(2)}), list({fx(1), fx(2), fx(3)}), -1},
      {list({fx(1), fx(3)}), list({fx(1), fx(2), fx(3)}), 1},
      {Fcons(fx(1), fx(2)), Fcons(fx(1), fx(3)), -1},
      {vec({fx(1), fx(2)}), vec({fx(1), fx(2), fx(0)}), -1},
      {vec({fx(2)}), vec({fx(1), fx(9)}), 1},
      {record({sym("r"), fx(1)}), record({sym("r"), fx(2)}), -1},
      {fx(1), flt(2.5), -1},
      {flt(nan), fx(1), 0},
      {fx(5), big("100000000000000000000"), -1},
      {big("-100000000000000000000"), fx(-5), -1},
      {big("100000000000000000000"), flt(1e30), -1},
      {flt(nan), big("100000000000000000000"), 0},
      {big("100000000000000000000"), big("100000000000000000001"), -1},
      {sym("abc"), sym("abd"), -1},
      {str("abc"), str("abd"), -1},
      {str("ab"), str("abc"), -1},
      {uni("\xE9"), uni("a"), 1},                           // unsigned bytes
      {mbchar(0xE9), mbchar(BYTE8_TO_CHAR(0xE9)), -1},  // é before the raw byte 0xE9
      {mbchar(0x3FFF7F), mbchar(BYTE8_TO_CHAR(0x80)), -1},  // raw bytes after every character
      {uni("\xE9"), multi("\xC3\xA9", 1), 0},               // byte 233 against character 233
      {uni("a"), multi("\xC3\xA9", 1), -1},
      {bool_vector("0110"), bool_vector("0111"), -1},
      {bool_vector("011"), bool_vector("0110"), -1},
      {bool_vector("1"), bool_vector("0111111"), 1},
      {marker_at(Qnil, 0), marker_at(live, 1), -1},
      {marker_at(live, 5), marker_at(live, 2), 1},
      {marker_at(other, 5), marker_at(live, 2), -1},
      {killed, live, -1},
      {other, live, -1},
      {make_table({}), make_table({}), 0},
  };
  for (const row &r : rows) {
    // Each row is tried both ways round, so an order of 0 requires nil from both calls, and 1
    // requires that the swapped call, and not the first, returns t.
    EXPECT_EQ(truthy(Fvaluelt(r.a, r.b)), r.order < 0) << repr(r.a) << " " << repr(r.b);
    EXPECT_EQ(truthy(Fvaluelt(r.b, r.a)), r.order > 0) << repr(r.a) << " " << repr(r.b);
  }
}

TEST_F(Equality, ValueLessThanErrors) {
  // Values of unrelated types have no order. The signal carries both operands in argument order,
  // which the anchored patterns check through the printed error.
  EXPECT_TRUE(signals_matching([] { Fvaluelt(sym("a"), str("a")); }, "^\\(type-mismatch a \"a\"\\)$"));
  EXPECT_TRUE(signals_matching([] { Fvaluelt(vec({fx(1)}), record({fx(1)})); }, "^\\(type-mismatch"));
  EXPECT_TRUE(signals_matching([] { Fvaluelt(fx(1), sym("x")); }, "^\\(type-mismatch 1 x\\)$"));
  // The mismatch names the elements being compared, not the lists.
  EXPECT_TRUE(signals_matching([] { Fvaluelt(list({fx(1), sym("a")}), list({fx(1), str("a")})); },
                               "^\\(type-mismatch a \"a\"\\)$"));
  // The first elements are equal, so the walk moves on to the tails: the list (2) against the atom
  // 5. Those tails are what the error names.
  EXPECT_TRUE(signals_matching([] { Fvaluelt(list({fx(1), fx(2)}), Fcons(fx(1), fx(5))); },
                               "^\\(type-mismatch \\(2\\) 5\\)$"));
  // The innermost values 0 and 1 do differ, so a comparison without a depth limit would return t
  // here; 250 levels have to signal first.
  lisp_object deep1 = fx(0), deep2 = fx(1);
  for (int i = 0; i < 250; i++) {
    deep1 = list({deep1});
    deep2 = list({deep2});
  }
  EXPECT_TRUE(signals_matching([&] { Fvaluelt(deep1, deep2); },
                               "^\\(error \"Maximum depth exceeded in comparison\"\\)$"));
  // All elements are equal, so no element ever decides, and the two cycles share no cons. Only the
  // detection of circular lists can end this walk.
  lisp_object a = list({fx(1), fx(1)}), b = list({fx(1), fx(1)});
  XSETCDR(XCDR(a), a);
  XSETCDR(XCDR(b), b);
  lisp_object err = error_from([&] { Fvaluelt(a, b); });
  ASSERT_TRUE(CONSP(err));
  EXPECT_EQ(XCAR(err), Qcircular_list);
}

// --- Hashing ----------------------------------------------------------------------------

TEST_F(Equality, HashCodesFollowTheirRelations) {
  // The pairs are equal but built separately, and some differ in representation, such as multibyte
  // and unibyte abc. A code derived from addresses or from the multibyte flag would fail here.
  lisp_object pairs[][2] = {
      {multi("abc", 3), uni("abc")},
      {list({fx(1), str("x"), vec({flt(2.0)})}), list({fx(1), str("x"), vec({flt(2.0)})})},
      {big("-98765432109876543210"), big("-98765432109876543210")},
      {flt(3.25), flt(3.25)},
      {bool_vector("1010101"), bool_vector("1010101")},
      {record({sym("r"), fx(1)}), record({sym("r"), fx(1)})},
  };
  for (auto &p : pairs) {
    ASSERT_EQ(Fequal(p[0], p[1]), Qt) << repr(p[0]);
    EXPECT_EQ(Fsxhash_equal(p[0]), Fsxhash_equal(p[1])) << repr(p[0]);
    // sxhash-eql owes equal codes to eql objects alone. The floats and bignums qualify, while the
    // lists, vectors and strings are equal without being eql and are left out.
    if (!NILP(Feql(p[0], p[1]))) {
      EXPECT_EQ(Fsxhash_eql(p[0]), Fsxhash_eql(p[1])) << repr(p[0]);
    }
  }
  // The two zeros are not equal, so they may hash apart; hashing the bits makes them do so.
  EXPECT_NE(Fsxhash_equal(flt(0.0)), Fsxhash_equal(flt(-0.0)));
  EXPECT_EQ(Fsxhash_equal(str("")), fx(0));
  // The documented formulas on small values.
  lisp_object five = fx(5);
  // The object word is shifted right by 2 and the type tag is folded back in by exclusive or, so
  // that the tag still affects the code.
  EXPECT_EQ(sxhash_eq(five), (XLI(five) >> 2) ^ XTYPE(five));
  EXPECT_EQ(sxhash_eq(Qt), (XLI(Qt) >> 2) ^ Lisp_Symbol);
  EXPECT_EQ(sxhash(five), XLI(five) >> 2);
  EXPECT_EQ(sxhash(list({five})), sxhash_combine(0, XLI(five) >> 2));
  // A table's code: the 64-bit code times an odd constant, folded to 32 bits.
  uint64_t mixed = 0x123456789abcdef0u * 0x9E3779B97F4A7C15u;
  // The product wraps modulo 2^64; its high half is then folded onto the low half, so the kept 32
  // bits depend on both halves.
  EXPECT_EQ(reduce_hash_to_32(0x123456789abcdef0u), uint32_t(mixed ^ (mixed >> 32)));
  // The expected value is x ^ (x >> 2) read as a 62-bit fixnum. For x = 2^61 this is 2^61 + 2^59,
  // and since bit 61 is the sign bit of a fixnum, it reads as -2^61 + 2^59.
  EXPECT_EQ(reduce_hash_to_fixnum(uint64_t(1) << 61), fx(-(intmax_t(1) << 61) + (intmax_t(1) << 59)));
}

// Bounded work means that unequal objects may share a code. That is allowed: equal objects must
// hash alike, while different ones merely should differ, and the comparison sorts out the rest.
TEST_F(Equality, StructuralHashIsBounded) {
  // Only 7 elements at each of depths 1 to 3 count.
  lisp_object l1 = Qnil, l2 = Qnil;
  for (int i = 999; i >= 0; i--) {
    // Both lists run from 0 to 999; L2 has -1 in place of element 899, far behind the elements
    // that are read, so the codes agree.
    l1 = Fcons(fx(i), l1);
    l2 = Fcons(fx(i == 899 ? -1 : i), l2);
  }
  EXPECT_EQ(Fsxhash_equal(l1), Fsxhash_equal(l2));
  // Element 0 is among those that are read, so changing it has to change the code.
  XSETCAR(l2, fx(-5));
  EXPECT_NE(Fsxhash_equal(l1), Fsxhash_equal(l2));
  lisp_object deep1 = list({list({list({list({fx(1)})})})}), deep2 = list({list({list({list({fx(2)})})})});
  EXPECT_EQ(Fsxhash_equal(deep1), Fsxhash_equal(deep2));  // the fixnums sit at depth 4
  // A string of 1 MB is sampled at about nine words.
  std::string text(1 << 20, 'q');
  lisp_object s1 = make_unibyte_string(text.data(), ptrdiff_t(text.size()));
  // Offsets 100 and 500000 fall between the sampled words, so S1 and S2 differ as strings but not
  // in their codes.
  text[100] = 'x';
  text[500000] = 'y';
  lisp_object s2 = make_unibyte_string(text.data(), ptrdiff_t(text.size()));
  EXPECT_EQ(Fsxhash_equal(s1), Fsxhash_equal(s2));
  text[text.size() - 1] = 'z';  // the last word is always read
  EXPECT_NE(Fsxhash_equal(s1), Fsxhash_equal(make_unibyte_string(text.data(), ptrdiff_t(text.size()))));
  // Hashing a circular list terminates.
  lisp_object c = list({fx(1), fx(2)});
  // The limit on elements is what ends the walk here. The result does not matter, only that the
  // call returns.
  XSETCDR(XCDR(c), c);
  (void)sxhash(c);
}

// --- Hash tables ---------------------------------------------------------------------------

class HashTables : public Equality {};

// A new table has no entries and a one-bucket index. It grows when a key is added to a full table:
// from 0 to 6, by a factor of 4 up to 64 entries, and by 2 above that, hence 6, 24, 96, 192, 384.
// The index takes the next power of two above the size.
TEST_F(HashTables, GrowthSteps) {
  lisp_object t = make_table({});
  EXPECT_EQ(size_of(t), 0);
  EXPECT_EQ(count_of(t), 0);
  EXPECT_EQ(index_size_of(t), 1);
  // Each size is checked when just full and one key later: 6 keys still fit in size 6, the 7th
  // makes it 24.
  struct step {
    int keys;
    intmax_t size, index;
  } steps[] = {{1, 6, 8}, {6, 6, 8}, {7, 24, 32}, {24, 24, 32}, {25, 96, 128}, {96, 96, 128}, {97, 192, 256},
               {193, 384, 512}};
  int added = 0;
  for (const step &s : steps) {
    // ADDED carries over between steps, so each step puts only the keys still lacking and the
    // table is never rebuilt.
    for (; added < s.keys; added++) Fputhash(fx(added), fx(-added), t);
    EXPECT_EQ(size_of(t), s.size) << s.keys;
    EXPECT_EQ(index_size_of(t), s.index) << s.keys;
    EXPECT_EQ(count_of(t), s.keys);
  }
  // Every growth redistributes the entries over a new index; all 193 keys must still be reachable
  // after the last one.
  for (int i = 0; i < added; i++) ASSERT_EQ(Fgethash(fx(i), t, Qt), fx(-i));

  lisp_object t10 = make_table({sym(":size"), fx(10)});
  intmax_t expected[] = {10, 40, 160, 320};
  added = 0;
  for (intmax_t size : expected) {
    EXPECT_EQ(size_of(t10), size);
    // The condition is <=, so SIZE + 1 keys are in the table when the loop ends: the 11th key
    // overflows 10 entries, and the next round finds 40. From 160 the step is a doubling to 320.
    for (; added <= size; added++) Fputhash(fx(added), Qt, t10);
  }
  // The result is the exponent of the smallest power of two strictly above the size: 0 gives 0
  // (one bucket), 6 gives 3, and 8 gives 4, since 8 itself is not above 8. The last accepted size
  // is 2^30 - 1, with 30 bits.
  EXPECT_EQ(compute_hash_index_bits(0), 0);
  EXPECT_EQ(compute_hash_index_bits(6), 3);
  EXPECT_EQ(compute_hash_index_bits(8), 4);
  EXPECT_EQ(compute_hash_index_bits((1 << 30) - 1), 30);
  EXPECT_TRUE(signals_matching([] { compute_hash_index_bits(1 << 30); }, "Hash table too large"));
  EXPECT_TRUE(signals_matching([] { make_table({sym(":size"), fx(1 << 30)}); }, "Hash table too large"));
}

// Growth allocates every new array before touching the table.
TEST_F(HashTables, GrowthFailureLeavesTheTableAlone) {
  // 64 entries, all filled, so the next put has to grow the table, to 4 * 64 = 256 entries.
  lisp_object t = make_table({sym(":size"), fx(64)});
  for (int i = 0; i < 64; i++) Fputhash(fx(i), fx(i), t);
  ptrdiff_t depth = specpdl_depth();
  // Saved so that the failed allocation has no lasting effect on when the next collection is due;
  // it is put back below together with Vmemory_full.
  intmax_t countdown = consing_until_gc;
  lisp_object err = error_from([&] {
    // 256 entries of a key and a value, 8 bytes each, make 256 * 2 * 8 = 4096 bytes, the size
    // given here.
    alloc_inject_failure(1, 4096);  // the new key-and-value array of 256 entries
    Fputhash(fx(64), Qt, t);
  });
  // The injection is disarmed before anything else allocates, so that the checks run under normal
  // conditions.
  alloc_inject_failure(0, 0);
  Vmemory_full = Qnil;
  consing_until_gc = countdown;
  EXPECT_TRUE(CONSP(err)) << repr(err);
  EXPECT_EQ(specpdl_depth(), depth);
  EXPECT_EQ(size_of(t), 64);
  EXPECT_EQ(count_of(t), 64);
  for (int i = 0; i < 64; i++) ASSERT_EQ(Fgethash(fx(i), t, Qnil), fx(i));
  EXPECT_EQ(Fgethash(fx(64), t, sym("absent")), sym("absent"));
  // The same put succeeds once allocation works again, which shows that the failed attempt left a
  // table that can still grow.
  Fputhash(fx(64), Qt, t);
  EXPECT_EQ(size_of(t), 256);
}

// Freed entries are reused last-freed first; maphash goes by entry number.
TEST_F(HashTables, EntryReuseAndMaphashOrder) {
  lisp_object t = make_table({sym(":test"), Qeq});
  // The six keys exactly fill the first allocation and take entries 0 to 5 in order. Removing c
  // and then a leaves the free list as entry 0, then entry 2.
  for (const char *k : {"a", "b", "c", "d", "e", "f"}) Fputhash(sym(k), Qt, t);
  Fremhash(sym("c"), t);
  Fremhash(sym("a"), t);
  EXPECT_EQ(keys_in_order(t), "b d e f");
  Fputhash(sym("x"), Qt, t);  // takes a's entry 0
  EXPECT_EQ(keys_in_order(t), "x b d e f");
  Fputhash(sym("y"), Qt, t);  // then c's entry 2
  Fputhash(sym("z"), Qt, t);  // full: grows, z goes to entry 6
  EXPECT_EQ(keys_in_order(t), "x b y d e f z");
  EXPECT_EQ(size_of(t), 24);

  // The visitor is a lambda without captures, so what it collects has to live in a static;
  // clearing it keeps a repeated run of the test independent.
  static std::string visited;
  visited.clear();
  TEST_SUBR(record_pair, 2, [](lisp_object k, lisp_object) {
    visited += (visited.empty() ? "" : " ") + repr(k);
    return Qnil;
  });
  Fmaphash(subr_object(record_pair), t);
  EXPECT_EQ(visited, "x b y d e f z");

  // An entry keeps its slot when its value is replaced.
  Fputhash(sym("b"), fx(2), t);
  EXPECT_EQ(keys_in_order(t), "x b y d e f z");
  EXPECT_EQ(Fgethash(sym("b"), t, Qnil), fx(2));

  // Clearing returns the table itself and keeps the allocated size. It also has to rebuild the
  // free list from entry 0 upward, which the next two puts show.
  EXPECT_EQ(Fclrhash(t), t);
  EXPECT_EQ(count_of(t), 0);
  EXPECT_EQ(size_of(t), 24);
  EXPECT_EQ(keys_in_order(t), "");
  Fputhash(sym("q"), Qt, t);
  Fputhash(sym("r"), Qt, t);
  // Keys and values alternate in one array: entry i has its key at 2i and its value at 2i + 1, so
  // the key of entry 1 is at index 2.
  EXPECT_EQ(ht(t)->key_and_value[0], sym("q"));
  EXPECT_EQ(ht(t)->key_and_value[2], sym("r"));

  EXPECT_EQ(Fremhash(sym("absent"), t), Qnil);
  EXPECT_EQ(count_of(t), 2);
}

// Buckets follow the multiplicative hash of the stored codes, newest entry first.
TEST_F(HashTables, BucketsAndHistogram) {
  // Made with room for all 50 keys, the table never grows, so the chains come from the puts alone.
  // Size 50 gives 6 bits, that is 64 buckets.
  lisp_object t = make_table({sym(":test"), Qeq, sym(":size"), fx(50)});
  const int n = 50;
  for (int i = 0; i < n; i++) Fputhash(fx(i * 7), Qt, t);
  int bits = compute_hash_index_bits(50);
  std::vector<std::vector<std::string>> expected(size_t(1) << bits);
  for (int i = 0; i < n; i++) {
    uint32_t code = reduce_hash_to_32(sxhash_eq(fx(i * 7)));
    // The 32-bit product wraps, and its top 6 bits select the bucket. The cast back to 32 bits has
    // to come before the shift.
    size_t b = uint32_t(code * 0x9E3779B9u) >> (32 - bits);
    // A new entry goes to the head of its chain, so the model inserts at the front too. Each
    // element is printed as (key . code), the form in which the table reports it.
    expected[b].insert(expected[b].begin(), repr(Fcons(fx(i * 7), make_fixnum(code))));
  }
  std::string want;
  for (auto &chain : expected) {
    // Empty buckets do not appear in the output, so the model skips them.
    if (chain.empty()) continue;
    std::string c;
    for (auto &e : chain) c += (c.empty() ? "" : " ") + e;
    want += (want.empty() ? "" : " ") + ("(" + c + ")");
  }
  EXPECT_EQ(repr(Finternal__hash_table_buckets(t)), "(" + want + ")");

  // An ordered map yields the lengths in ascending order, as the histogram lists them. Each pair
  // is (chain length . number of such chains).
  std::map<size_t, intmax_t> lengths;
  for (auto &chain : expected)
    if (!chain.empty()) lengths[chain.size()]++;
  std::string hist;
  for (auto [len, num] : lengths) hist += (hist.empty() ? "" : " ") + repr(Fcons(fx(intmax_t(len)), fx(num)));
  EXPECT_EQ(repr(Finternal__hash_table_histogram(t)), "(" + hist + ")");
  EXPECT_EQ(Finternal__hash_table_histogram(make_table({})), Qnil);
  EXPECT_EQ(Finternal__hash_table_buckets(make_table({})), Qnil);
}

// Short string keys that differ in their middle bytes ("k0" ... "k19999")
// once shared a few thousand codes, and chains of a hundred entries; mixed
// before the fold they spread as random codes do.  Their sxhash-equal
// codes are untouched by the table's mixing.
TEST_F(HashTables, ShortStringKeysSpreadOverTheBuckets) {
  const int n = 20000;
  lisp_object t = make_table({sym(":test"), Qequal, sym(":size"), fx(n)});
  std::set<uint32_t> codes;
  for (int i = 0; i < n; i++) {
    lisp_object k = str(("k" + std::to_string(i)).c_str());
    Fputhash(k, fx(i), t);
    codes.insert(ht(t)->hash[i]);
    // sxhash-equal reduces the string hash straight to a fixnum, without the multiplication that
    // the table applies to its own codes.
    EXPECT_EQ(Fsxhash_equal(k), reduce_hash_to_fixnum(hash_string(SSDATA(k), SBYTES(k))));
  }
  // Up to two collisions are tolerated. For random 32-bit codes about n^2 / 2^33 are expected,
  // here some 0.05, so the bound leaves room without hiding real clustering.
  EXPECT_GE(codes.size(), size_t(n - 2));
  intmax_t longest = 0, used = 0;
  for (lisp_object l = Finternal__hash_table_histogram(t); CONSP(l); l = XCDR(l)) {
    // Each histogram element is (length . chains): the cars give the longest chain, and the sum of
    // the cdrs is the number of buckets in use.
    longest = std::max(longest, XFIXNUM(XCAR(XCAR(l))));
    used += XFIXNUM(XCDR(XCAR(l)));
  }
  EXPECT_LE(longest, 10);
  EXPECT_GE(used, n * 6 / 10);  // random codes: about 0.63 n for n keys in 1.6 n buckets
  for (int i = 0; i < n; i += 997)
    EXPECT_EQ(Fgethash(str(("k" + std::to_string(i)).c_str()), t, Qnil), fx(i));
}

TEST_F(HashTables, KeywordArguments) {
  // Weakness t is a shorthand for key-and-value, and the query returns the full name.
  lisp_object t = make_table({sym(":weakness"), Qt, sym(":purecopy"), sym("yes")});
  EXPECT_EQ(Fhash_table_weakness(t), sym("key-and-value"));
  EXPECT_EQ(Fhash_table_test(t), sym("eql"));
  // 0x86 splits into 4 << 5 = 0x80 for the weakness and 0x06 for purecopy and mutable together.
  // The plain table below has 0x02, the mutable bit alone.
  EXPECT_EQ(ht(t)->flags, 0x86);  // weakness 4 in the top 3 bits, purecopy, mutable
  EXPECT_EQ(size_of(make_table({sym(":size"), Qnil})), 0);
  EXPECT_EQ(size_of(make_table({sym(":size"), fx(0)})), 0);
  EXPECT_EQ(size_of(make_table({sym(":test"), Qequal, sym(":size"), fx(3)})), 3);
  lisp_object e = make_table({sym(":rehash-size"), flt(2.0), sym(":test"), Qequal, sym(":rehash-threshold"), fx(1)});
  EXPECT_EQ(Fhash_table_test(e), Qequal);
  EXPECT_EQ(ht(e)->flags, 0x02);
  for (const char *w : {"key", "value", "key-or-value", "key-and-value"})
    EXPECT_EQ(Fhash_table_weakness(make_table({sym(":weakness"), sym(w)})), sym(w));
  EXPECT_EQ(Fhash_table_weakness(make_table({sym(":weakness"), Qnil})), Qnil);
  EXPECT_EQ(XFLOAT_DATA(Fhash_table_rehash_size(t)), 1.5);
  EXPECT_EQ(XFLOAT_DATA(Fhash_table_rehash_threshold(t)), 0.8125);
  EXPECT_EQ(Fhash_table_p(t), Qt);
  EXPECT_EQ(Fhash_table_p(fx(1)), Qnil);

  // Each row gives a full argument list and a pattern for the error. A second :size is reported as
  // an invalid argument, since a keyword is accepted once, and a keyword at the end without a
  // value is reported the same way.
  struct bad {
    std::vector<lisp_object> args;
    const char *error;
  } bads[] = {
      {{sym(":size"), fx(-1)}, "^\\(error \"Invalid hash table size\" -1\\)$"},
      {{sym(":size"), flt(1.5)}, "^\\(error \"Invalid hash table size\" "},
      {{sym(":weakness"), sym("foo")}, "^\\(error \"Invalid hash table weakness\" foo\\)$"},
      {{sym(":test"), Qnil}, "^\\(error \"Invalid hash table test\" nil\\)$"},
      {{sym(":test"), sym("no-such-test")}, "^\\(error \"Invalid hash table test\" no-such-test\\)$"},
      {{sym(":test"), fx(5)}, "^\\(wrong-type-argument symbolp 5\\)$"},
      {{sym(":foo"), fx(1)}, "^\\(error \"Invalid argument list\" :foo\\)$"},
      {{sym("x")}, "^\\(error \"Invalid argument list\" x\\)$"},
      {{sym(":size"), fx(1), sym(":size"), fx(2)}, "^\\(error \"Invalid argument list\" :size\\)$"},
      {{sym(":test")}, "^\\(error \"Invalid argument list\" :test\\)$"},
      // :test is examined before :size.
      {{sym(":size"), fx(-1), sym(":test"), Qnil}, "Invalid hash table test"},
  };
  for (const bad &b : bads) {
    EXPECT_TRUE(signals_matching(
        [&] {
          // The arguments are copied because the function takes a writable array; the longest row
          // has four, so eight places are enough.
          lisp_object a[8];
          for (size_t i = 0; i < b.args.size(); i++) a[i] = b.args[i];
          Fmake_hash_table(ptrdiff_t(b.args.size()), a);
        },
        b.error))
        << b.error;
  }
  // A non-table is rejected before the key matters, and nil gets no special treatment.
  EXPECT_TRUE(signals_matching([] { Fgethash(fx(1), fx(2), Qnil); }, "^\\(wrong-type-argument hash-table-p 2\\)$"));
  EXPECT_TRUE(signals_matching([] { Fputhash(fx(1), fx(1), Qnil); }, "^\\(wrong-type-argument hash-table-p nil\\)$"));
  EXPECT_TRUE(signals_matching([] { Fhash_table_count(str("t")); }, "hash-table-p"));
}

TEST_F(HashTables, BuiltInTests) {
  // Lookups use newly built keys throughout, so a hit proves that the comparison works by contents
  // and not by identity.
  lisp_object equal = make_table({sym(":test"), Qequal});
  Fputhash(str("abc"), fx(1), equal);
  Fputhash(list({fx(1), str("x")}), fx(2), equal);
  EXPECT_EQ(Fgethash(str("abc"), equal, Qnil), fx(1));
  EXPECT_EQ(Fgethash(uni("abc"), equal, Qnil), fx(1));
  EXPECT_EQ(Fgethash(list({fx(1), str("x")}), equal, Qnil), fx(2));
  EXPECT_EQ(Fgethash(str("abd"), equal, sym("none")), sym("none"));

  lisp_object eql = make_table({});
  Fputhash(flt(1.0), sym("one"), eql);
  Fputhash(flt(0.0), sym("zero"), eql);
  Fputhash(big("100000000000000000000"), sym("big"), eql);
  EXPECT_EQ(Fgethash(flt(1.0), eql, Qnil), sym("one"));
  // -0.0 misses 0.0 and the fixnum 1 misses 1.0, because eql separates signs of zero and number
  // types; the bignum below is found by its value.
  EXPECT_EQ(Fgethash(flt(-0.0), eql, Qnil), Qnil);
  EXPECT_EQ(Fgethash(fx(1), eql, Qnil), Qnil);
  EXPECT_EQ(Fgethash(big("100000000000000000000"), eql, Qnil), sym("big"));
  EXPECT_EQ(Fgethash(str("abc"), eql, Qnil), Qnil);

  lisp_object eq = make_table({sym(":test"), Qeq});
  lisp_object b1 = big("100000000000000000000");
  Fputhash(b1, Qt, eq);
  EXPECT_EQ(Fgethash(b1, eq, Qnil), Qt);
  // Under eq a second bignum of the same value is another object and misses.
  EXPECT_EQ(Fgethash(big("100000000000000000000"), eq, Qnil), Qnil);
  // No comparison function is stored for eq, since identity settles it. Code that calls cmpfn has
  // to allow for the null pointer.
  EXPECT_EQ(ht(eq)->test->cmpfn, nullptr);
}

// gethash and puthash take a fixnum's code and entry without the test's
// functions: under every built-in test they must store the code the test's
// hash gives and find the entry the general walk finds, across growth and
// removal, beside floats, bignums, symbols and strings that collide or not.
TEST_F(HashTables, FixnumKeysAgreeWithTheGeneralPath) {
  for (lisp_object test : {Qeq, Qeql, Qequal}) {
    lisp_object t = make_table({sym(":test"), test});
    lisp_hash_table *h = ht(t);
    EXPECT_EQ(Fgethash(fx(0), t, sym("none")), sym("none"));  // the empty index
    // Four keys that are not fixnums go in first, so the fixnums share the index and the growth
    // steps with them.
    Fputhash(flt(1.0), sym("float"), t);
    Fputhash(big("100000000000000000000"), sym("big"), t);
    Fputhash(sym("one"), sym("symbol"), t);
    Fputhash(str("1"), sym("string"), t);
    std::vector<intmax_t> keys;
    // K takes 200 values from -300 to 297; the factor spreads them out and keeps both signs and 0.
    // With the two extreme fixnums and 1 there are 203 keys, and the key 1 is at position 202.
    for (intmax_t k = -300; k < 300; k += 3) keys.push_back(k * 1000003);
    keys.push_back(MOST_POSITIVE_FIXNUM);
    keys.push_back(MOST_NEGATIVE_FIXNUM);
    keys.push_back(1);
    for (size_t i = 0; i < keys.size(); i++) Fputhash(fx(keys[i]), fx(intmax_t(i)), t);
    // Every fourth position is removed and every eighth is put back, so positions 4, 12, 20 and so
    // on stay absent while 0, 8, 16 hold "again".
    for (size_t i = 0; i < keys.size(); i += 4) Fremhash(fx(keys[i]), t);
    for (size_t i = 0; i < keys.size(); i += 8) Fputhash(fx(keys[i]), sym("again"), t);  // reuses freed entries
    for (intmax_t k = -1000; k < 1000; k++) {
      // Even K give multiples of 1000003, some of them stored; odd K give small numbers, absent
      // except for 1. Hits and misses are thus both covered.
      lisp_object key = fx(k % 2 ? k : k * 1000003);
      // This is the general path, done by hand: the code from the test's own hash function, then
      // the chain walk. A negative result means no entry.
      ptrdiff_t general = hash_lookup_with_hash(h, key, h->test->hashfn(key, h));
      lisp_object expected = general >= 0 ? HASH_VALUE(h, general) : sym("none");
      ASSERT_EQ(Fgethash(key, t, sym("none")), expected) << k;
    }
    for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
      if (!FIXNUMP(HASH_KEY(h, i))) continue;
      ASSERT_EQ(HASH_HASH(h, i), h->test->hashfn(HASH_KEY(h, i), h)) << i;
    }
    // A new float finds the stored one under eql and equal but not under eq; the interned symbol
    // is found under all three.
    EXPECT_EQ(Fgethash(flt(1.0), t, Qnil), EQ(test, Qeq) ? Qnil : sym("float"));
    EXPECT_EQ(Fgethash(sym("one"), t, Qnil), sym("symbol"));
    // Position 202 is not a multiple of 4, so the key 1 survived the removals and still has its
    // original value.
    EXPECT_EQ(Fgethash(fx(1), t, Qnil), fx(intmax_t(keys.size() - 1)));
  }
}

TEST_F(HashTables, MaphashMayChangeTheTable) {
  // The callback cannot capture, so the table and the set of visited keys are static.
  static lisp_object table;
  table = make_table({sym(":test"), Qeq});
  // Six keys fill the table completely, which is what makes the callback's second put grow it
  // during the walk.
  for (int i = 0; i < 6; i++) Fputhash(fx(i), Qt, table);
  static std::set<intmax_t> seen;
  seen.clear();
  // For key 0 the callback frees entry 0, the put of 100 reuses it, and 200 needs a new entry.
  // Keys of 100 and above are removed without adding more, so the walk comes to an end.
  TEST_SUBR(remove_and_add, 2, [](lisp_object k, lisp_object) {
    seen.insert(XFIXNUM(k));
    Fremhash(k, table);
    if (XFIXNUM(k) < 100) {  // the second key grows the full table
      Fputhash(fx(XFIXNUM(k) + 100), Qnil, table);
      Fputhash(fx(XFIXNUM(k) + 200), Qnil, table);
    }
    return Qnil;
  });
  Fmaphash(subr_object(remove_and_add), table);
  for (int i = 0; i < 6; i++) {
    EXPECT_TRUE(seen.count(i)) << i;
    EXPECT_EQ(Fgethash(fx(i), table, sym("gone")), sym("gone"));
  }
  intmax_t live = 0;
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(ht(table)); i++)
    if (!hash_unused_entry_key_p(HASH_KEY(ht(table), i))) {
      live++;
      EXPECT_GE(XFIXNUM(HASH_KEY(ht(table), i)), 100);
    }
  EXPECT_EQ(count_of(table), live);
  // Six original and twelve added keys make 18. A visited key has been removed and an unvisited
  // one is still live, so the two counts add up to 18 however many new keys the walk reaches.
  EXPECT_EQ(live + intmax_t(seen.size()), 6 + 12);
}

TEST_F(HashTables, CopyIsIndependent) {
  // A test and a weakness other than the defaults show that the copy takes over both.
  lisp_object t = make_table({sym(":test"), Qequal, sym(":weakness"), sym("value")});
  for (int i = 0; i < 10; i++) Fputhash(fx(i), fx(i * i), t);
  lisp_object c = Fcopy_hash_table(t);
  EXPECT_NE(c, t);
  EXPECT_EQ(Fhash_table_test(c), Qequal);
  EXPECT_EQ(Fhash_table_weakness(c), sym("value"));
  EXPECT_EQ(size_of(c), size_of(t));
  EXPECT_EQ(keys_in_order(c), keys_in_order(t));
  // Equal bucket listings mean that the chains were carried over in the same order, not merely the
  // same set of keys.
  EXPECT_EQ(repr(Finternal__hash_table_buckets(c)), repr(Finternal__hash_table_buckets(t)));
  EXPECT_NE(ht(c)->key_and_value, ht(t)->key_and_value);
  EXPECT_NE(ht(c)->index, ht(t)->index);
  // Replacing, removing and growing the copy touch its values, chains and arrays in turn; after
  // each kind of change the original has to read as before.
  Fputhash(fx(3), sym("changed"), c);
  Fremhash(fx(4), c);
  for (int i = 10; i < 30; i++) Fputhash(fx(i), Qt, c);
  EXPECT_EQ(Fgethash(fx(3), t, Qnil), fx(9));
  EXPECT_EQ(Fgethash(fx(4), t, Qnil), fx(16));
  EXPECT_EQ(count_of(t), 10);
  EXPECT_EQ(Fgethash(fx(20), t, Qnil), Qnil);
  Fclrhash(t);
  EXPECT_EQ(Fgethash(fx(3), c, Qnil), sym("changed"));
  // Ten entries less the removed 4, plus the twenty keys 10 to 29, make 29. Clearing the original
  // has not touched them.
  EXPECT_EQ(count_of(c), 29);

  // A table that never held a key has no entries, and its copy must still go from size 0 to 6 at
  // the first put.
  lisp_object empty = Fcopy_hash_table(make_table({}));
  EXPECT_EQ(index_size_of(empty), 1);
  Fputhash(fx(1), Qt, empty);
  EXPECT_EQ(size_of(empty), 6);
}

// A test under which keys are the same modulo 10.
lisp_object same_mod_10(lisp_object a, lisp_object b) { return XFIXNUM(a) % 10 == XFIXNUM(b) % 10 ? Qt : Qnil; }
// This has to agree with same_mod_10: keys that count as the same need the same code, or a lookup
// would search the wrong chain.
lisp_object hash_mod_10(lisp_object a) { return fx(XFIXNUM(a) % 10); }
// Returns a string, not a fixnum, so the table has to derive the code from it. A new string on
// each call shows that its contents count, not its address.
lisp_object hash_as_string(lisp_object) { return str("always the same"); }
TEST_SUBR(Smod10_cmp, 2, same_mod_10);
TEST_SUBR(Smod10_hash, 1, hash_mod_10);
TEST_SUBR(Sstring_hash, 1, hash_as_string);

TEST_F(HashTables, UserDefinedTests) {
  lisp_object name = make_test_symbol("mod-10");
  // The definition returns the list (comparison hash) and stores that list as a property of the
  // name, where make-hash-table looks for it.
  lisp_object def = Fdefine_hash_table_test(name, subr_object(Smod10_cmp), subr_object(Smod10_hash));
  EXPECT_EQ(repr(def), repr(list({subr_object(Smod10_cmp), subr_object(Smod10_hash)})));
  EXPECT_EQ(Fget(name, Qhash_table_test), def);
  lisp_object t1 = make_table({sym(":test"), name}), t2 = make_table({sym(":test"), name});
  EXPECT_EQ(Fhash_table_test(t1), name);
  EXPECT_EQ(ht(t1)->test, ht(t2)->test);  // one record per definition
  Fputhash(fx(3), sym("three"), t1);
  // 13 hashes to 3 and compares the same as 3, so the put replaces the value of the existing entry
  // and adds none.
  Fputhash(fx(13), sym("thirteen"), t1);  // the same key as 3
  EXPECT_EQ(count_of(t1), 1);
  EXPECT_EQ(Fgethash(fx(23), t1, Qnil), sym("thirteen"));
  // A fixnum returned by the user's function is used as the code directly, and then folded to 32
  // bits like any other.
  EXPECT_EQ(ht(t1)->hash[0], reduce_hash_to_32(3));
  Fremhash(fx(33), t1);
  EXPECT_EQ(count_of(t1), 0);

  // Redefinition: later tables get a new record, older ones keep theirs.
  Fdefine_hash_table_test(name, subr_object(Smod10_cmp), subr_object(Sstring_hash));
  lisp_object t3 = make_table({sym(":test"), name});
  EXPECT_NE(ht(t3)->test, ht(t1)->test);
  EXPECT_EQ(ht(t1)->test->user_hash_function, subr_object(Smod10_hash));
  Fputhash(fx(4), Qt, t3);  // a non-fixnum hash counts by its sxhash
  EXPECT_EQ(ht(t3)->hash[0], reduce_hash_to_32(sxhash(str("always the same"))));
  EXPECT_EQ(Fgethash(fx(14), t3, Qnil), Qt);
  EXPECT_EQ(Fgethash(fx(5), t3, Qnil), Qnil);
  // Both records are marked: name, comparison and hash function of each.
  static std::vector<lisp_object> marked;
  marked.clear();
  // The marking function is handed a callback that only records, so what it would mark can be
  // inspected without running a collection.
  mark_fns([](lisp_object o) { marked.push_back(o); });
  for (const hash_table_test *test : {ht(t1)->test, ht(t3)->test})
    for (lisp_object o : {test->name, test->user_cmp_function, test->user_hash_function})
      EXPECT_NE(std::find(marked.begin(), marked.end(), o), marked.end());
}

// While the comparison runs the table is immutable and collection is off.
TEST_F(HashTables, UserTestThatModifiesTheTable) {
  // The two functions have no captures and reach the table and the recorded counter through these
  // statics.
  static lisp_object table;
  static int inhibited_inside;
  TEST_SUBR(meddling_cmp, 2, [](lisp_object a, lisp_object b) {
    inhibited_inside = garbage_collection_inhibited;
    // An attempt to change the table from inside its own comparison, which could move the arrays
    // the lookup is walking. It has to signal instead.
    Fputhash(fx(99), Qt, table);
    return XFIXNUM(a) == XFIXNUM(b) ? Qt : Qnil;
  });
  // One code for all keys puts them in one chain, so any lookup in a table that is not empty calls
  // the comparison.
  TEST_SUBR(constant_hash, 1, [](lisp_object) { return fx(1); });
  lisp_object name = make_test_symbol("meddling");
  Fdefine_hash_table_test(name, subr_object(meddling_cmp), subr_object(constant_hash));
  table = make_table({sym(":test"), name});
  Fputhash(fx(1), Qt, table);  // no comparison yet: the table was empty
  int before = garbage_collection_inhibited;
  lisp_object err = error_from([] { Fputhash(fx(2), Qt, table); });
  EXPECT_EQ(repr(err), "(error \"hash table test modifies table\" #<other>)");
  ASSERT_TRUE(CONSP(err) && CONSP(XCDR(err)) && CONSP(XCDR(XCDR(err))));
  EXPECT_EQ(XCAR(XCDR(XCDR(err))), table);
  // The counter is one higher inside the comparison and back at its old value after the error, so
  // the restoring has to happen on the nonlocal exit as well.
  EXPECT_EQ(inhibited_inside, before + 1);
  EXPECT_EQ(garbage_collection_inhibited, before);
  EXPECT_TRUE(hash_mutable(ht(table)));  // restored by the unwind
  EXPECT_TRUE(signals_matching([] { Fgethash(fx(3), table, Qnil); }, "hash table test modifies table"));
  EXPECT_TRUE(signals_matching([] { Fremhash(fx(3), table); }, "hash table test modifies table"));
  // clrhash and the rest refuse an immutable table directly.
  set_hash_mutable(ht(table), false);
  EXPECT_TRUE(signals_matching([] { Fclrhash(table); }, "hash table test modifies table"));
  EXPECT_TRUE(signals_matching([] { Fremhash(fx(1), table); }, "hash table test modifies table"));
  set_hash_mutable(ht(table), true);
  // Neither 2 nor 99 got in during the failed calls; the single entry is the key 1.
  EXPECT_EQ(count_of(table), 1);
  EXPECT_EQ(Fclrhash(table), table);
}

// --- The weak sweep, with the collector's two questions injected ------------------------

std::set<uintptr_t> alive;
// Fixnums are immediate values, not allocated objects, so they survive without being marked. Other
// objects are looked up by their object word.
bool test_survives(lisp_object o) { return FIXNUMP(o) || alive.count(XLI(o)) > 0; }
// Marking adds to the set that test_survives reads, so an object marked in one round counts as
// alive in the next.
void test_mark(lisp_object o) { alive.insert(XLI(o)); }

// Marking rounds until nothing more is marked, then removal, as the collector does.
void collect(lisp_object table) {
  // The bound turns a sweep that keeps reporting new marks into a failed test instead of an
  // endless loop.
  int rounds = 0;
  while (sweep_weak_table(ht(table), false, test_survives, test_mark)) ASSERT_LT(++rounds, 5);
  // Removal has to wait until marking has settled: an object marked in a later round can keep an
  // entry that an earlier round would have judged dead.
  sweep_weak_table(ht(table), true, test_survives, test_mark);
}

TEST_F(HashTables, WeakSweep) {
  struct row {
    const char *weakness;
    const char *kept;  // keys left after the sweep
  } rows[] = {
      {"key", "k1 k3"},
      {"value", "k2 k3"},
      {"key-or-value", "k1 k2 k3"},
      {"key-and-value", "k3"},
  };
  for (const row &r : rows) {
    lisp_object k[4], v[4];
    for (int i = 0; i < 4; i++) {
      k[i] = make_test_symbol(("k" + std::to_string(i)).c_str());
      // The values are new conses, since a fixnum would survive by itself and make the value side
      // meaningless.
      v[i] = list({fx(i)});
    }
    lisp_object t = make_table({sym(":test"), Qeq, sym(":weakness"), sym(r.weakness)});
    for (int i = 0; i < 4; i++) Fputhash(k[i], v[i], t);
    // Entry 0 has nothing alive, entry 1 its key, entry 2 its value and entry 3 both, so each
    // weakness gives a different set of survivors. The set is rebuilt for each row, as collect
    // adds to it.
    alive = {XLI(t), XLI(k[1]), XLI(v[2]), XLI(k[3]), XLI(v[3])};
    collect(t);
    EXPECT_EQ(keys_in_order(t), r.kept) << r.weakness;
    // What an entry keeps is marked: a key-or-value entry alive by its value keeps its key.
    for (int i = 0; i < 4; i++) {
      bool kept = !NILP(Fgethash(k[i], t, Qnil));
      if (kept) {
        EXPECT_TRUE(alive.count(XLI(k[i])) && alive.count(XLI(v[i]))) << r.weakness << i;
      }
    }
    // Each kept name contains one k, so counting that letter gives the number of keys: "k1 k3"
    // gives 2.
    EXPECT_EQ(count_of(t), intmax_t(std::count(r.kept, r.kept + std::strlen(r.kept), 'k')));
    // Removed entries went onto the free list: a new key takes one of them.
    lisp_object fresh = make_test_symbol("fresh");
    // hash_put is called directly because it returns the entry number, which puthash does not
    // expose.
    ptrdiff_t entry = hash_put(ht(t), fresh, Qt, reduce_hash_to_32(sxhash_eq(fresh)));
    EXPECT_EQ(size_of(t), 6);
    EXPECT_LT(entry, 4) << r.weakness;  // not one of the entries never used
    // Key k and its number sit at the entry of that number, so the entry handed out must not be
    // named among the kept ones. For key-or-value only entry 0 is possible.
    EXPECT_EQ(std::string(r.kept).find("k" + std::to_string(entry)), std::string::npos) << r.weakness;
  }
  // A table without weakness keeps, and so marks, everything.
  lisp_object strong = make_table({sym(":test"), Qeq});
  lisp_object dead = make_test_symbol("dead");
  Fputhash(dead, Qt, strong);
  // With nothing alive, the removal pass still has to leave the entry in a strong table; the
  // marking pass then reports true because it newly marks the key.
  alive.clear();
  sweep_weak_table(ht(strong), true, test_survives, test_mark);
  EXPECT_EQ(count_of(strong), 1);
  EXPECT_TRUE(sweep_weak_table(ht(strong), false, test_survives, test_mark));
  EXPECT_TRUE(alive.count(XLI(dead)));
}

// Fixnum keys, looked up without the test's functions, miss exactly the
// entries the sweep removed, under each built-in test.
TEST_F(HashTables, WeakSweepWithFixnumKeys) {
  for (lisp_object test : {Qeq, Qeql, Qequal}) {
    lisp_object t = make_table({sym(":test"), test, sym(":weakness"), sym("value")});
    std::vector<lisp_object> values;
    for (int i = 0; i < 40; i++) {
      // List values can die, unlike the fixnum keys, so the value weakness alone decides which
      // entries stay.
      values.push_back(list({fx(i)}));
      Fputhash(fx(i * 7919), values.back(), t);
    }
    alive = {XLI(t)};
    // Values 0, 3, 6 up to 39 are alive, which makes 14 of the 40.
    for (int i = 0; i < 40; i += 3) alive.insert(XLI(values[size_t(i)]));
    collect(t);
    for (int i = 0; i < 40; i++)
      EXPECT_EQ(Fgethash(fx(i * 7919), t, sym("none")), i % 3 ? sym("none") : values[size_t(i)]) << i;
    EXPECT_EQ(count_of(t), 14);
  }
}

// --- Thawing, with the dump writer's frozen form built by hand ------------------------------

// The frozen record: the live pairs packed at entries 0..count-1, the test as
// its code, the other arrays dropped.
void freeze(lisp_object table, unsigned code) {
  lisp_hash_table *h = ht(table);
  // The extra element keeps the allocation from being empty when the table has no entries.
  auto *pairs = static_cast<lisp_object *>(xmalloc(size_t(2 * h->count + 1) * sizeof(lisp_object)));
  ptrdiff_t n = 0;
  for (ptrdiff_t i = 0; i < h->table_size; i++)
    if (!hash_unused_entry_key_p(HASH_KEY(h, i))) {
      pairs[2 * n] = HASH_KEY(h, i);
      pairs[2 * n + 1] = HASH_VALUE(h, i);
      n++;
    }
  // The pairs have to be copied out before this call, since it releases the array they come from,
  // and table_size must still be intact for the loop above.
  free_hash_table_arrays(h);
  if (!h->count) xfree(pairs);
  h->key_and_value = h->count ? pairs : nullptr;
  h->index = nullptr;
  h->hash = nullptr;
  h->next = nullptr;
  h->test = nullptr;
  // The sizes go to zero but the count stays, because it alone tells how many packed pairs there
  // are.
  h->table_size = h->next_free = 0;
  h->index_bits = 0;
  set_hash_frozen_test(h, code);
}

// Thawing has to rebuild everything the frozen form lacks: the test from its code, the hash codes
// by hashing the keys again, and the index with its chains.
TEST_F(HashTables, Thaw) {
  struct row {
    lisp_object test;
    unsigned code;
  } rows[] = {{Qeql, 0}, {Qeq, 1}, {Qequal, 2}};
  for (const row &r : rows) {
    lisp_object t = make_table({sym(":test"), r.test});
    std::vector<lisp_object> keys;
    // Every third key is not a fixnum: a string for the equal table, a float for the others. The
    // fixnum keys stay the same under all three tests.
    for (int i = 0; i < 30; i++) keys.push_back(i % 3 ? fx(i) : r.code == 2 ? str(std::to_string(i).c_str()) : flt(i));
    for (size_t i = 0; i < keys.size(); i++) Fputhash(keys[i], fx(intmax_t(i)), t);
    // Positions 0, 4, up to 28 are removed, which leaves 22 of 30 and holes between the entries,
    // so that freezing really has to pack them.
    for (size_t i = 0; i < keys.size(); i += 4) Fremhash(keys[i], t);
    intmax_t count = count_of(t);
    freeze(t, r.code);
    hash_table_thaw(t);
    EXPECT_EQ(Fhash_table_test(t), r.test);
    // The thawed table is exactly as large as its count, with no spare entries; 22 entries give 5
    // index bits, that is 32 buckets.
    EXPECT_EQ(size_of(t), count);
    EXPECT_EQ(count_of(t), count);
    EXPECT_EQ(index_size_of(t), intmax_t(1) << compute_hash_index_bits(count));
    for (size_t i = 0; i < keys.size(); i++) {
      // Where the test compares by value, a new float or string is looked up, so the hit depends
      // on the rebuilt codes. Under eq the original object has to serve.
      lisp_object probe = r.code == 0 && FLOATP(keys[i]) ? flt(XFLOAT_DATA(keys[i]))
                          : r.code == 2 && STRINGP(keys[i]) ? str(SSDATA(keys[i]))
                                                            : keys[i];
      EXPECT_EQ(Fgethash(probe, t, sym("none")), i % 4 ? fx(intmax_t(i)) : sym("none")) << i;
    }
    Fputhash(sym("after"), Qt, t);  // full after thawing: this grows it
    // The usual growth rule applies from the thawed size: 22 entries become 88.
    EXPECT_EQ(size_of(t), count <= 64 ? 4 * std::max<intmax_t>(count, 6) : 2 * count);
    EXPECT_EQ(Fgethash(sym("after"), t, Qnil), Qt);
  }
  lisp_object empty = make_table({sym(":test"), Qequal});
  // With a count of 0 the frozen form has no pair array at all, so thawing must not depend on one.
  // The table then behaves like a new one and grows to 6 at the first put.
  freeze(empty, 2);
  hash_table_thaw(empty);
  EXPECT_EQ(size_of(empty), 0);
  EXPECT_EQ(index_size_of(empty), 1);
  EXPECT_EQ(Fgethash(fx(1), empty, Qt), Qt);
  Fputhash(fx(1), Qnil, empty);
  EXPECT_EQ(size_of(empty), 6);
}

TEST_F(HashTables, WeaknessSymbols) {
  // The symbols are the names that the :weakness argument accepts, and no weakness maps to nil, so
  // a queried weakness can be passed back to make-hash-table.
  EXPECT_EQ(hash_table_weakness_symbol(Weak_None), Qnil);
  EXPECT_EQ(hash_table_weakness_symbol(Weak_Key), sym("key"));
  EXPECT_EQ(hash_table_weakness_symbol(Weak_Value), sym("value"));
  EXPECT_EQ(hash_table_weakness_symbol(Weak_Key_Or_Value), sym("key-or-value"));
  EXPECT_EQ(hash_table_weakness_symbol(Weak_Key_And_Value), sym("key-and-value"));
}

}  // namespace
