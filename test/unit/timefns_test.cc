// Time values and the calendar primitives: every accepted form and frequency
// rule, exact arithmetic, correctly rounded floats, the native conversions,
// formatting under zone values, and decode/encode round trips checked
// against the C library.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "alloc.h"
#include "bignum.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "number_text.h"
#include "timefns.h"

namespace {

// --- A small reader for the tables: lists, dotted pairs, "strings", numbers in
// the notation of num(), nil, t and other symbols (the same name, the same object).

lisp_object read_at(const char *&p);

// The built-in names must map to the real Lisp symbols, since the time functions recognise nil, t,
// list, integer and wall as objects. Other names are created once and remembered, so reading foo
// twice gives the same object. Both tables are function-local statics: the Q values are copied on
// the first call, not at program start.
lisp_object named_symbol(const std::string &name) {
  static const std::map<std::string, lisp_object> builtin = {
      {"nil", Qnil}, {"t", Qt}, {"list", Qlist}, {"integer", Qinteger}, {"wall", Qwall}};
  auto it = builtin.find(name);
  if (it != builtin.end()) return it->second;
  static std::map<std::string, lisp_object> made;
  auto m = made.find(name);
  if (m != made.end()) return m->second;
  return made[name] = make_test_symbol(name.c_str());
}

// Expects p just past the opening parenthesis or the previous element, and leaves it past the
// closing one. Each call handles one element and recurses for the rest: for (1 2 . 3) it reads 1,
// then 2, then meets the dot and returns 3 as the tail, giving the cons of 1 and (2 . 3).
lisp_object read_list(const char *&p) {
  while (*p == ' ') p++;
  // The comma expression steps over the parenthesis and yields nil, the end of a proper list.
  if (*p == ')') return p++, Qnil;
  // Only a dot followed by a space marks a dotted tail. After the tail the closing parenthesis is
  // consumed here, because the calls further out return without looking for one.
  if (*p == '.' && p[1] == ' ') {
    p++;
    lisp_object tail = read_at(p);
    while (*p == ' ') p++;
    EXPECT_EQ(*p, ')');
    p++;
    return tail;
  }
  // The head is read in a statement of its own because both reads move p, and C++ does not fix the
  // order in which the arguments of one call are evaluated.
  lisp_object head = read_at(p);
  return Fcons(head, read_list(p));
}

// Reads one object and leaves p just past it, which is how nested lists continue where the inner
// one stopped.
lisp_object read_at(const char *&p) {
  while (*p == ' ') p++;
  if (*p == '(') return read_list(++p);
  if (*p == '"') {
    // Strings have no escapes: the text runs to the next double quote. The length is taken before
    // p steps over that quote, so the quote is not part of the string.
    const char *start = ++p;
    while (*p != '"') p++;
    return make_unibyte_string(start, p++ - start);
  }
  const char *start = p;
  while (*p && *p != ' ' && *p != '(' && *p != ')') p++;
  std::string token(start, p);
  // A token is a number if it starts with a digit or with a sign and a digit, so -2^70 goes to
  // num() whole. The names nan, inf and -inf are listed separately because they start with no
  // digit. Anything else, such as foo or a lone sign, becomes a symbol.
  bool numeric = std::isdigit(static_cast<unsigned char>(token[0])) ||
                 ((token[0] == '-' || token[0] == '+') && token.size() > 1 &&
                  std::isdigit(static_cast<unsigned char>(token[1]))) ||
                 token == "nan" || token == "inf" || token == "-inf";
  return numeric ? num(token.c_str()) : named_symbol(token);
}

// Counts conses only, so a dotted tail is neither counted nor reported.
int length(lisp_object list) {
  int n = 0;
  for (; CONSP(list); list = XCDR(list)) n++;
  return n;
}

// Conses from the last element to the first, which keeps the array's order in the list; n of 0
// gives nil.
lisp_object list_of(const lisp_object *v, int n) {
  lisp_object list = Qnil;
  while (n > 0) list = Fcons(v[--n], list);
  return list;
}

// Reads the first object in the text and ignores what follows it. Each call conses afresh, so two
// reads of the same pair are equal in value but are different objects; tests that depend on
// identity read once and keep the object.
lisp_object rd(const char *text) {
  const char *p = text;
  return read_at(p);
}

// Sets `current-time-list' for one scope.
struct time_list_form {
  // Instances nest. When two live in one scope they are destroyed in reverse order, so the later
  // one restores the earlier one's setting and the earlier one restores the original. This also
  // holds when a failed ASSERT returns early.
  bool saved;
  explicit time_list_form(bool v) : saved(current_time_list) { current_time_list = v; }
  ~time_list_form() { current_time_list = saved; }
};

// The error BODY signals, shown; "none" when it returns.
std::string error_of(const std::function<void()> &body) {
  // error_from gives nil when the body returned normally, and the error object otherwise. Showing
  // it as text lets a test compare the error symbol and its data together.
  lisp_object err = error_from(body);
  return NILP(err) ? "none" : show(err);
}

// The reader needs this setup too: rd() conses, and its symbol table copies Qnil, Qt and the
// others on first use, so the Lisp world has to exist by then.
class TimeFns : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

using fn2 = lisp_object (*)(lisp_object, lisp_object);

struct binary_case {
  const char *a, *b, *expected;
};

// Results are compared as printed text, which is stricter than comparing times: (2 . 4) and (1 .
// 2) are the same instant but count as different here, so the chosen frequency is tested as well
// as the value.
void check_binary(const char *what, fn2 f, std::initializer_list<binary_case> cases) {
  for (const binary_case &c : cases) EXPECT_EQ(show(f(rd(c.a), rd(c.b))), c.expected) << what << " " << c.a << " " << c.b;
}

// --- Forms and frequencies ------------------------------------------------------

TEST_F(TimeFns, EveryFormConverts) {
  time_list_form lists(true);
  // Conversions are exact where the form allows and otherwise round down. A float becomes a ratio
  // over a power of two: 3.5 is 7881299347898368 over 2^51. The list (1 2 3 4) is 1 * 65536 + 2 =
  // 65538 seconds, 3 microseconds and 4 picoseconds, so its frequency is 10^12. For -1/3 the floor
  // is -1 second plus 0.666666666666, hence (-1 65535 666666 666666). Overlarge fields carry:
  // 70000 seconds become 65536 + 4464.
  check_binary("time-convert", Ftime_convert,
               {
                   {"3.5", "t", "(7881299347898368 . 2251799813685248)"},
                   {"0.1", "t", "(7205759403792794 . 72057594037927936)"},
                   {"-1.5", "t", "(-6755399441055744 . 4503599627370496)"},
                   {"0.0", "t", "(0 . 1)"},
                   {"-0.0", "integer", "0"},
                   {"1e300", "integer", "big 1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160"},
                   {"4.9e-324", "t", "(1 . big 202402253307310618352495346718917307049556649764142118356901358027430339567995346891960383701437124495187077864316811911389808737385793476867013399940738509921517424276566361364466907742093216341239767678472745068562007483424692698618103355649159556340810056512358769552333414615230502532186327508646006263307707741093494784)"},
                   {"5", "list", "(0 5 0 0)"},
                   {"5", "t", "(5 . 1)"},
                   {"5", "integer", "5"},
                   {"(1 . 3)", "10", "(3 . 10)"},
                   {"(-1 . 2)", "integer", "-1"},
                   {"(-1 . 3)", "list", "(-1 65535 666666 666666)"},
                   {"(1 . 3)", "list", "(0 0 333333 333333)"},
                   {"(1 2 3 4)", "t", "(65538000003000004 . 1000000000000)"},
                   {"(1 2 3 4 5 6)", "t", "(65538000003000004 . 1000000000000)"},
                   {"(1 2 3)", "t", "(65538000003 . 1000000)"},
                   {"(1 2 . 3)", "t", "(65538000003 . 1000000)"},
                   {"(1 2)", "t", "(65538 . 1)"},
                   {"(1 2)", "list", "(1 2 0 0)"},
                   {"(0 0 -1)", "t", "(-1 . 1000000)"},
                   {"(0 0 -1)", "list", "(-1 65535 999999 0)"},
                   {"(0 0 0 1000000)", "t", "(1000000 . 1000000000000)"},
                   {"(0 0 0 -1)", "list", "(-1 65535 999999 999999)"},
                   {"(0 0 2500000)", "list", "(0 2 500000 0)"},
                   {"(0 70000 0 0)", "list", "(1 4464 0 0)"},
                   {"(-1 0)", "integer", "-65536"},
                   {"(2^70 0)", "integer", "big 77371252455336267181195264"},
                   {"(2^70 . 1)", "list", "(18014398509481984 0 0 0)"},
                   {"(-2^70-1 . 1)", "list", "(-18014398509481985 65535 0 0)"},
                   {"(2^64 . 3)", "7", "(big 43042402838655620437 . 7)"},
                   {"(1 . 2^70)", "1", "(0 . 1)"},
                   {"(2^70 . 2^70)", "integer", "1"},
                   {"(7 . 2)", "2^65", "(big 129127208515966861312 . big 36893488147419103232)"},
                   {"(1 . 1)", "integer", "1"},
                   {"(3 . 7)", "1000000000", "(428571428 . 1000000000)"},
                   {"(-3 . 7)", "1000000000", "(-428571429 . 1000000000)"},
               });
  // nil FORM follows current-time-list.
  EXPECT_EQ(show(Ftime_convert(rd("(1 . 4)"), Qnil)), "(0 0 250000 0)");
  {
    // The inner setting hides the list preference for this block only. The same values now come
    // back as pairs, with no frequency change for (1 . 4).
    time_list_form pairs(false);
    EXPECT_EQ(show(Ftime_convert(rd("(1 . 4)"), Qnil)), "(1 . 4)");
    EXPECT_EQ(show(Ftime_convert(rd("(0 1 2 3)"), Qnil)), "(1000002000003 . 1000000000000)");
  }
  // A (TICKS . HZ) already at the wanted frequency, and an integer for
  // `integer', come back as the same object.
  lisp_object pair = rd("(5 . 3)"), big = num("2^70");
  // EXPECT_EQ on the objects themselves tests identity, so an equal but newly consed pair would
  // fail. Frequency 6 is not the pair's own 3, so that conversion has to build a new object.
  EXPECT_EQ(Ftime_convert(pair, Qt), pair);
  EXPECT_EQ(Ftime_convert(pair, XCDR(pair)), pair);
  EXPECT_NE(Ftime_convert(pair, make_fixnum(6)), pair);
  EXPECT_EQ(Ftime_convert(big, Qinteger), big);
  // The bignum frequency is taken from the pair itself. Reading 2^70 a second time would give
  // another object with the same value, and this line is about the shared one.
  lisp_object bighz = rd("(1 . 2^70)");
  EXPECT_EQ(Ftime_convert(bighz, XCDR(bighz)), bighz);
}

TEST_F(TimeFns, InvalidForms) {
  // The rows cover zero and negative frequencies, floats inside pairs and lists, lists that are
  // too short, a microsecond field too large to use, and objects that are no time at all.
  // Infinities are told apart from NaN: they get the error for times that cannot be represented.
  struct {
    const char *time, *error;
  } cases[] = {
      {"nan", "Invalid time specification"},
      {"-nan", "Invalid time specification"},
      {"inf", "Specified time is not representable"},
      {"-inf", "Specified time is not representable"},
      {"(0 . 0)", "Invalid time specification"},
      {"(1 . -1)", "Invalid time specification"},
      {"(1 . -2^70)", "Invalid time specification"},
      {"(1.0 . 3)", "Invalid time specification"},
      {"(1 . 3.0)", "Invalid time specification"},
      {"(1 . nil)", "Invalid time specification"},
      {"(1)", "Invalid time specification"},
      {"(1 2.0)", "Invalid time specification"},
      {"(1.0 2)", "Invalid time specification"},
      {"(1 2 3.0)", "Invalid time specification"},
      {"(1 2 3 4.0)", "Invalid time specification"},
      {"(1 2 2^70)", "Invalid time specification"},
      {"(1 2 . foo)", "Invalid time specification"},
      {"foo", "Invalid time specification"},
      {"\"1\"", "Invalid time specification"},
  };
  for (const auto &c : cases) {
    lisp_object time = rd(c.time);
    for (lisp_object form : {Qt, Qlist, Qinteger, make_fixnum(0)})
      EXPECT_TRUE(signals_matching([&] { Ftime_convert(time, form); }, c.error)) << c.time;
    if (!FLOATP(time)) {  // a float is float-time's own answer
      EXPECT_TRUE(signals_matching([&] { Ffloat_time(time); }, c.error)) << c.time;
    }
  }
  for (const char *form : {"0", "-1", "-2^70", "foo", "1.5", "(1 . 1)"}) {
    lisp_object f = rd(form);
    // The offending frequency is part of the error data, so the expected text is built from the
    // same object. The time, 1, is valid here, which leaves the frequency as the only cause.
    EXPECT_EQ(error_of([&] { Ftime_convert(make_fixnum(1), f); }), "(error \"Invalid time frequency\" " + show(f) + ")");
  }
  // The time is checked before the frequency.
  EXPECT_TRUE(signals_matching([&] { Ftime_convert(rd("(0 . 0)"), make_fixnum(0)); }, "Invalid time specification"));
}

TEST_F(TimeFns, Arithmetic) {
  time_list_form lists(true);
  // Sums are taken over a common frequency and then reduced, but not below the smaller of the two
  // frequencies given. 1/2 + 1/6 is 4/6 and reduces to (2 . 3), as 3 is not below 2. 1/3 + 1/6 is
  // 3/6, where 2 would fall below 3, so it becomes (2 . 4). 0.1 + 0.2 stays a pair even under the
  // list setting, since its denominator 2^55 does not divide 10^12.
  check_binary("time-add", Ftime_add,
               {
                   {"(1 . 3)", "(2 . 3)", "(3 . 3)"},
                   {"(1 . 2)", "(1 . 6)", "(2 . 3)"},
                   {"(1 . 3)", "(1 . 6)", "(2 . 4)"},  // (1 . 2) would be coarser than both
                   {"1", "2", "3"},
                   {"1.5", "1", "(0 2 500000 0)"},
                   {"(0 1)", "(0 0 500000)", "(0 1 500000 0)"},
                   {"(0 1 2 3)", "(0 0 0 -3)", "(0 1 2 0)"},
                   {"1", "(1 . 3)", "(4 . 3)"},
                   {"(1 . 7)", "(1 . 7)", "(2 . 7)"},
                   {"0.1", "0.2", "(10808639105689191 . 36028797018963968)"},
                   {"(2^70 . 1)", "1", "big 1180591620717411303425"},
                   {"2^61-1", "1", "big 2305843009213693952"},
                   {"(1 . 2^70)", "(1 . 2^70)", "(2 . big 1180591620717411303424)"},
                   {"(1 . 2^70)", "(1 . 3)", "(big 1180591620717411303427 . big 3541774862152233910272)"},
               });
  // Equal values still keep a frequency: 1.5 minus (3 . 2) gives (0 . 2), because 2 is the smaller
  // frequency of the two operands. The last row steps just below the fixnum range and has to come
  // out as a bignum.
  check_binary("time-subtract", Ftime_subtract,
               {
                   {"(1 . 2)", "(1 . 6)", "(1 . 3)"},
                   {"3", "5", "-2"},
                   {"(0 0 1)", "(0 0 2)", "(-1 65535 999999 0)"},
                   {"1.5", "(3 . 2)", "(0 . 2)"},
                   {"-2^61", "1", "big -2305843009213693953"},
               });
  {
    // The same sums without the list preference. 1 second plus 500000 microseconds is 1500000 over
    // 10^6, which reduces to (3 . 2).
    time_list_form pairs(false);
    EXPECT_EQ(show(Ftime_add(rd("1.5"), rd("1"))), "(5 . 2)");
    EXPECT_EQ(show(Ftime_add(rd("(0 1)"), rd("(0 0 500000)"))), "(3 . 2)");
  }
  // Subtracting an object from itself gives zero without decoding it.
  for (const char *x : {"foo", "(0 . 0)", "nan", "nil", "(1 2 3 4)"}) {
    // The value is read once and passed twice because the shortcut goes by identity. That is how
    // even (0 . 0) and nan, which are errors elsewhere, can give zero. The zero still follows
    // current_time_list: four fields for lists, and a frequency of 10^9 for pairs.
    lisp_object v = rd(x);
    EXPECT_EQ(show(Ftime_subtract(v, v)), "(0 0 0 0)") << x;
    time_list_form pairs(false);
    EXPECT_EQ(show(Ftime_subtract(v, v)), "(0 . 1000000000)") << x;
  }
  EXPECT_TRUE(signals_matching([] { Ftime_add(rd("foo"), rd("1")); }, "Invalid time specification"));
  EXPECT_TRUE(signals_matching([] { Ftime_add(rd("1"), rd("inf")); }, "not representable"));
  // nil twice reads the clock twice; both readings are near the present.
  lisp_object sum = Ftime_convert(Ftime_add(Qnil, Qnil), Qinteger);
  // The sum of two present times is about twice the clock. The tolerance of 4 leaves room for
  // time() dropping its fraction, which counts twice here, and for a second passing between the
  // calls.
  EXPECT_NEAR(double(XFIXNUM(sum)), 2.0 * double(time(nullptr)), 4.0);
}

TEST_F(TimeFns, Comparison) {
  // Several rows would come out wrong in floating point: (2^70+1 . 2) is 2^69 plus a half, and a
  // double cannot hold that half next to 2^69.
  struct {
    const char *a, *b;
    int order;  // sign of a - b
  } cases[] = {
      {"(1 . 3)", "(1 . 2)", -1},
      {"(0 0 0 1000000)", "(0 0 1)", 0},
      {"1", "(1 . 1)", 0},
      {"1.5", "(3 . 2)", 0},
      {"(1 . 10)", "0.1", -1},  // 0.1 is a little above a tenth
      {"(0 1)", "1", 0},
      {"(0 0 -1)", "0", -1},
      {"(2^70 . 1)", "(2^70+1 . 1)", -1},
      {"(2^70+1 . 2)", "(2^69 . 1)", 1},
      {"-2^70", "2^70", -1},
      {"(1 . 3)", "(2 . 6)", 0},
      {"5", "3", 1},
      {"(5 2)", "(4 70000)", -1},
  };
  for (const auto &c : cases) {
    lisp_object a = rd(c.a), b = rd(c.b);
    // One sign checks three predicates. With order -1, a < b must be non-nil while b < a and a = b
    // must be nil; with order 0 both less-than tests are nil and only equality holds. Testing both
    // directions catches a comparison that ignores which argument comes first.
    EXPECT_EQ(NILP(Ftime_less_p(a, b)), c.order >= 0) << c.a << " " << c.b;
    EXPECT_EQ(NILP(Ftime_less_p(b, a)), c.order <= 0) << c.a << " " << c.b;
    EXPECT_EQ(NILP(Ftime_equal_p(a, b)), c.order != 0) << c.a << " " << c.b;
  }
  // Pairs sharing their frequency object compare their ticks at once.
  lisp_object hz = num("2^70");
  // Both pairs are built around the one hz object, since reading the number twice would make two
  // bignums and miss the shared case.
  EXPECT_EQ(Ftime_less_p(Fcons(make_fixnum(3), hz), Fcons(make_fixnum(5), hz)), Qt);
  lisp_object foo = rd("foo");
  // foo is no valid time, yet comparing it with itself gives an answer and not an error. The
  // checks further down show that foo against a different object does signal.
  EXPECT_EQ(Ftime_less_p(foo, foo), Qnil);
  EXPECT_EQ(Ftime_equal_p(foo, foo), Qt);
  EXPECT_EQ(Ftime_equal_p(Qnil, Qnil), Qt);
  EXPECT_EQ(Ftime_equal_p(Qnil, make_fixnum(0)), Qnil);
  EXPECT_EQ(Ftime_equal_p(make_fixnum(0), Qnil), Qnil);
  EXPECT_EQ(Ftime_equal_p(Qnil, foo), Qnil) << "nil against anything else is nil, unread";
  // nil stands for the present here, which lies after the epoch, so 0 is less than it.
  EXPECT_EQ(Ftime_less_p(make_fixnum(0), Qnil), Qt);
  EXPECT_TRUE(signals_matching([&] { Ftime_less_p(foo, make_fixnum(1)); }, "Invalid time specification"));
  EXPECT_TRUE(signals_matching([&] { Ftime_equal_p(make_fixnum(1), rd("(0 . 0)")); }, "Invalid time specification"));
}

// --- Floats ------------------------------------------------------------------------

TEST_F(TimeFns, FloatTime) {
  // The extremes check rounding at both ends of the range. (3 . 2^1075) is one and a half times
  // the smallest subnormal 2^-1074, a tie that goes to the even count of 2, written 1.0e-323.
  // 2^53+3 lies midway between 2^53+2 and 2^53+4, and the even significand belongs to the latter.
  // Values too large for a double become infinities without an error.
  struct {
    const char *time;
    double expected;
  } cases[] = {
      {"(1 . 3)", 0.3333333333333333},
      {"(0 0 1)", 1e-6},
      {"(1 2 3 4)", 65538.00000300001},
      {"(-1 . 3)", -0.3333333333333333},
      {"(2^1100 . 1)", INFINITY},
      {"(-2^1100 . 1)", -INFINITY},
      {"(1 . 2^1080)", 0.0},
      {"(3 . 2^1075)", 1.0e-323},
      {"(2^53+1 . 1)", 9007199254740992.0},  // a tie goes to even
      {"(2^53+3 . 1)", 9007199254740996.0},
      {"12", 12.0},
  };
  for (const auto &c : cases) {
    lisp_object f = Ffloat_time(rd(c.time));
    ASSERT_TRUE(FLOATP(f)) << c.time;
    EXPECT_EQ(XFLOAT_DATA(f), c.expected) << c.time;
  }
  lisp_object f = make_float(1.5);
  // A float argument comes back as the same object, with no new float made.
  EXPECT_EQ(Ffloat_time(f), f);
  EXPECT_NEAR(XFLOAT_DATA(Ffloat_time(Qnil)), double(time(nullptr)), 2.0);
}

// Is X the double nearest to N/D, ties to even?  Decided exactly.
bool nearest(double x, mpz_srcptr n, mpz_srcptr d) {
  // The quotient is held as an exact rational, so no rounding enters the verdict. The divisor must
  // not be zero, and GMP's rational arithmetic expects canonical operands, hence the canonicalize
  // call after the numerator and denominator are set directly.
  mpq_t q, v, diff, other;
  mpq_inits(q, v, diff, other, nullptr);
  mpz_set(mpq_numref(q), n);
  mpz_set(mpq_denref(q), d);
  mpq_canonicalize(q);
  bool ok = true;
  if (std::isinf(x)) {
    // Beyond DBL_MAX plus half an ulp.
    mpq_set_d(v, DBL_MAX);
    mpq_set_d(other, std::ldexp(1.0, 970));
    mpq_div_2exp(other, other, 1);
    mpq_add(v, v, other);
    if (x < 0) mpq_neg(v, v);
    ok = x > 0 ? mpq_cmp(q, v) >= 0 : mpq_cmp(q, v) <= 0;
  } else {
    mpq_set_d(v, x);
    mpq_sub(diff, v, q);
    mpq_abs(diff, diff);
    // X is nearest if neither neighbouring double is closer to the quotient. When a neighbour is
    // exactly as close, X is right only if its own significand is even.
    for (double y : {std::nextafter(x, -INFINITY), std::nextafter(x, INFINITY)}) {
      // The largest finite double has an infinite neighbour on one side, which has no rational
      // value; only the other side is compared then.
      if (std::isinf(y)) continue;
      mpq_set_d(other, y);
      mpq_sub(other, other, q);
      mpq_abs(other, other);
      int c = mpq_cmp(diff, other);
      int exp;
      double mant = std::frexp(x, &exp);
      // frexp gives a mantissa in [0.5, 1), so scaling it by 2^53 yields the integer significand,
      // whose parity decides a tie. Subnormals have fewer bits and would be judged wrongly this
      // way, so the next line replaces the answer by the parity of X counted in units of 2^-1074.
      bool even = x == 0 || std::fmod(std::ldexp(mant, 53), 2.0) == 0 || std::fabs(x) < DBL_MIN;
      if (std::fabs(x) < DBL_MIN && x != 0) even = std::fmod(std::ldexp(x, 1074), 2.0) == 0;
      ok = ok && (c < 0 || (c == 0 && even));
    }
  }
  mpq_clears(q, v, diff, other, nullptr);
  return ok;
}

TEST_F(TimeFns, FracToDoubleRoundsCorrectly) {
  // The fixed seed makes every run draw the same numbers, so the index printed on failure is
  // enough to get the same case again.
  std::mt19937_64 rng(20240229);
  mpz_t n, d;
  mpz_inits(n, d, nullptr);
  for (int i = 0; i < 20000; i++) {
    // Magnitudes from tiny to huge, including the subnormal and overflow ranges
    // and quotients on or next to a rounding boundary.
    int nbits = int(rng() % 1200), dbits = int(rng() % 1200);
    mpz_set_ui(n, 0);
    mpz_set_ui(d, 0);
    // Whole 64-bit words are appended until the drawn size is reached, so a draw of 1 already
    // gives one full word, and a draw of 0 leaves the numerator at zero.
    for (int b = 0; b < nbits; b += 64) {
      mpz_mul_2exp(n, n, 64);
      mpz_add_ui(n, n, rng());
    }
    for (int b = 0; b < dbits; b += 64) {
      mpz_mul_2exp(d, d, 64);
      mpz_add_ui(d, d, rng());
    }
    if (rng() % 4 == 0) mpz_fdiv_q_2exp(n, n, unsigned(rng() % 64));
    // A draw of 0 bits leaves the divisor at zero, which neither the conversion nor the check can
    // divide by, so a small positive value takes its place.
    if (mpz_sgn(d) == 0) mpz_set_ui(d, 1 + rng() % 1000);
    if (i % 3 == 0) {  // a boundary: (2k+1)/2 ulps times a power of two
      // The drawn number has exactly 54 bits, because the shift leaves 54 and the OR sets the top
      // one. Doubled, it has 55, two more than a double's significand. Low bits of 10 are then an
      // exact tie, while 01 and 11 lie just beside it. The power-of-two divisor moves the case
      // through the normal, subnormal and vanishing ranges without changing those bits.
      mpz_set_ui(n, (rng() >> 10) | (uint64_t(1) << 53));
      mpz_mul_2exp(n, n, 1);
      mpz_add_ui(n, n, i % 2);
      mpz_set_ui(d, 1);
      mpz_mul_2exp(d, d, unsigned(rng() % 1200));
      if (i % 5 == 0) mpz_add_ui(n, n, 1);
    }
    // Only the numerator gets a sign, so the divisor stays positive, as a frequency must be.
    if (rng() % 2) mpz_neg(n, n);
    // mpz[0] is a shared scratch number from which make_integer_mpz builds its result. The first
    // integer has to be made before the divisor overwrites it. n and d themselves stay untouched
    // for the exact check afterwards.
    mpz_set(mpz[0], n);
    lisp_object ln = make_integer_mpz();
    mpz_set(mpz[0], d);
    lisp_object ld = make_integer_mpz();
    double x = frac_to_double(ln, ld);
    ASSERT_TRUE(nearest(x, n, d)) << "i=" << i << " got " << x;
  }
  mpz_clears(n, d, nullptr);
}

// --- Native conversions -------------------------------------------------------------

TEST_F(TimeFns, TimespecConversions) {
  // Digits beyond a nanosecond are floored, not rounded toward zero: 1500 picoseconds give 1
  // nanosecond, while -1e-10 gives second -1 with 999999999 nanoseconds. The nanosecond field
  // therefore stays between 0 and 999999999 for negative times too. The rows at 2^63-1 and -2^63
  // are the last ones that fit.
  struct {
    const char *time;
    time_t sec;
    long nsec;
  } args[] = {
      {"(-1 . 3)", -1, 666666666},
      {"1e-10", 0, 0},
      {"-1e-10", -1, 999999999},
      {"(0 0 0 1500)", 0, 1},
      {"(0 0 0 -1)", -1, 999999999},
      {"(-3 . 1000000000)", -1, 999999997},
      {"(2^63-1 . 1)", INT64_MAX, 0},
      {"(-2^63 . 1)", INT64_MIN, 0},
      {"1.5", 1, 500000000},
  };
  for (const auto &c : args) {
    struct timespec ts = lisp_time_argument(rd(c.time));
    EXPECT_EQ(ts.tv_sec, c.sec) << c.time;
    EXPECT_EQ(ts.tv_nsec, c.nsec) << c.time;
  }
  for (const char *big : {"(2^63 . 1)", "(-2^63-1 . 1)", "2^70", "1e19", "(2^63 0)"}) {
    EXPECT_TRUE(signals_matching([&] { lisp_time_argument(rd(big)); }, "Specified time is not representable"))
        << big;
    // The two entry points report overflow differently. lisp_time_argument signals a Lisp error,
    // while lisp_to_timespec returns a value whose tv_nsec is -1, which no valid result has, so
    // its callers must test for it.
    lisp_time t = lisp_time_struct(rd(big), nullptr);
    EXPECT_EQ(lisp_to_timespec(t).tv_nsec, -1) << big;
  }
  // Seconds-only decoding neither reads nor checks USEC and PSEC.
  EXPECT_EQ(lisp_seconds_argument(rd("(0 5 -1)")), 5);
  EXPECT_EQ(lisp_seconds_argument(rd("(0 5 foo bar)")), 5);
  // Seconds are floored as well: -1/3 and -0.5 both lie in second -1.
  EXPECT_EQ(lisp_seconds_argument(rd("(-1 . 3)")), -1);
  EXPECT_EQ(lisp_seconds_argument(rd("-0.5")), -1);
  EXPECT_TRUE(signals_matching([] { lisp_seconds_argument(rd("(2^63 . 1)")); }, "not representable"));

  // The samples include both ends of the 64-bit range and a second just below -65536, where the
  // high part of the list form has to borrow.
  struct timespec samples[] = {{0, 0}, {-1, 999999999}, {1700000000, 123456789}, {INT64_MAX, 999999999},
                               {INT64_MIN, 0}, {-65537, 1}};
  for (struct timespec ts : samples) {
    time_list_form lists(true);
    lisp_object lt = make_lisp_time(ts);
    ASSERT_EQ(length(lt), 4);
    struct timespec back;
    // The four fields are passed separately, as list4_to_timespec takes them. The round trip must
    // give back both fields exactly, at the limits of the range too.
    ASSERT_TRUE(list4_to_timespec(XCAR(lt), XCAR(XCDR(lt)), XCAR(XCDR(XCDR(lt))), XCAR(XCDR(XCDR(XCDR(lt)))), &back));
    EXPECT_EQ(back.tv_sec, ts.tv_sec);
    EXPECT_EQ(back.tv_nsec, ts.tv_nsec);
    EXPECT_EQ(lisp_time_argument(lt).tv_nsec, ts.tv_nsec);
    // Declared after the list setting in the same scope, so it takes effect from here to the end
    // of this round of the loop; the next round sets lists again.
    time_list_form pairs(false);
    lisp_object pair = make_lisp_time(ts);
    EXPECT_EQ(show(XCDR(pair)), "1000000000");
    EXPECT_EQ(show(pair), show(timespec_to_lisp(ts)));
    struct timespec again = lisp_time_argument(pair);
    EXPECT_EQ(again.tv_sec, ts.tv_sec);
    EXPECT_EQ(again.tv_nsec, ts.tv_nsec);
  }
  // INT64_MAX seconds times 10^9 is far beyond a fixnum, so the tick count must become a bignum.
  // In the next line -2 * 10^9 + 5 gives -1999999995, with the nanoseconds counting upward from
  // the negative second.
  EXPECT_EQ(show(timespec_ticks({INT64_MAX, 999999999})), "big 9223372036854775807999999999");
  EXPECT_EQ(show(timespec_ticks({-2, 5})), "-1999999995");
  {
    time_list_form lists(true);
    // -65537 is -2 * 65536 + 65535, so the high part goes down to -2 and the low part stays within
    // 0 to 65535. 1500 nanoseconds split into 1 microsecond and 500000 picoseconds.
    EXPECT_EQ(show(make_lisp_time({-65537, 1500})), "(-2 65535 1 500000)");
  }

  struct timespec ts;
  // Failure here is a false return, not a Lisp error: for a float field, for microseconds outside
  // the fixnum range, and for a high part of 2^60, which times 65536 overflows 64-bit seconds.
  EXPECT_FALSE(list4_to_timespec(make_fixnum(0), make_float(1.0), make_fixnum(0), make_fixnum(0), &ts));
  EXPECT_FALSE(list4_to_timespec(make_fixnum(0), make_fixnum(0), num("2^70"), make_fixnum(0), &ts));
  EXPECT_FALSE(list4_to_timespec(num("2^60"), make_fixnum(0), make_fixnum(0), make_fixnum(0), &ts));
  // Out-of-range fields are normalised: -1 microsecond plus 2500 picoseconds is -997.5
  // nanoseconds, floored to -998, which is second -1 with 999999002 nanoseconds.
  ASSERT_TRUE(list4_to_timespec(make_fixnum(0), make_fixnum(0), make_fixnum(-1), make_fixnum(2500), &ts));
  EXPECT_EQ(ts.tv_sec, -1);
  EXPECT_EQ(ts.tv_nsec, 999999002);

  // make_timeval rounds up to the next microsecond, so 1001 nanoseconds give 2. With 999999001 the
  // microseconds reach a full million and carry into the seconds. At INT64_MAX there is no next
  // second to carry into, so the result stays at 999999.
  struct {
    struct timespec in;
    time_t sec;
    long usec;
  } tv_cases[] = {{{5, 999999001}, 6, 0},        {{5, 1000}, 5, 1},     {{5, 1001}, 5, 2},
                  {{INT64_MAX, 999999001}, INT64_MAX, 999999}, {{-1, 1}, -1, 1}, {{7, 0}, 7, 0}};
  for (const auto &c : tv_cases) {
    struct timeval tv = make_timeval(c.in);
    EXPECT_EQ(tv.tv_sec, c.sec) << c.in.tv_sec << "." << c.in.tv_nsec;
    EXPECT_EQ(tv.tv_usec, c.usec) << c.in.tv_sec << "." << c.in.tv_nsec;
  }

  // The members are ticks and hz in that order. 10/3 floors to 3, and asking for the value's own
  // frequency object hands back its ticks unchanged. 2^61-1 at frequency 4 is 2^63-4, a bignum.
  lisp_time third = {make_fixnum(1), make_fixnum(3)};
  EXPECT_EQ(show(lisp_time_hz_ticks(third, make_fixnum(10))), "3");
  EXPECT_EQ(lisp_time_hz_ticks(third, third.hz), third.ticks);
  EXPECT_EQ(show(lisp_time_hz_ticks({num("2^61-1"), make_fixnum(1)}, make_fixnum(4))), "big 9223372036854775804");
  EXPECT_TRUE(signals_matching([&] { lisp_time_hz_ticks(third, make_fixnum(-3)); }, "Invalid time frequency"));
}

TEST_F(TimeFns, Clocks) {
  {
    time_list_form lists(true);
    lisp_object now = Fcurrent_time();
    ASSERT_EQ(length(now), 4);
    for (lisp_object tail = now; CONSP(tail); tail = XCDR(tail)) EXPECT_TRUE(FIXNUMP(XCAR(tail)));
    // The first two fields are the high and low parts of the seconds, so they are recombined with
    // the factor 65536 before being compared with time().
    EXPECT_NEAR(double(XFIXNUM(XCAR(now)) * 65536 + XFIXNUM(XCAR(XCDR(now)))), double(time(nullptr)), 2.0);
    // The last field is in picoseconds and the clock gives nanoseconds, so it must be a multiple
    // of 1000.
    EXPECT_EQ(XFIXNUM(XCAR(XCDR(XCDR(XCDR(now))))) % 1000, 0) << "nanoseconds carry no finer digits";
  }
  time_list_form pairs(false);
  lisp_object now = Fcurrent_time();
  EXPECT_EQ(show(XCDR(now)), "1000000000");
  // Processor time is counted in microseconds, so its frequency is 10^6 where the wall clock has
  // 10^9.
  lisp_object cpu = Fcurrent_cpu_time();
  EXPECT_EQ(show(XCDR(cpu)), "1000000");
  EXPECT_GE(XFIXNUM(XCAR(cpu)), 0);
  EXPECT_EQ(Ftime_less_p(now, Fcurrent_time()), Qt) << "the clock moved on (or stood)";
}

// --- Zones and formatting -------------------------------------------------------------

std::string fmt(const char *format, const char *time, const char *zone) {
  // The format is plain text, while the time and zone use the table notation. The result is taken
  // by its byte count, so bytes after a NUL are not lost.
  lisp_object s = Fformat_time_string(build_string(format), rd(time), rd(zone));
  return std::string(SSDATA(s), size_t(SBYTES(s)));
}

TEST_F(TimeFns, FormatTimeStringTable) {
  // A numeric zone counts seconds east of Greenwich, so -19800 is -0530. %:::z uses only the
  // precision needed: -01, +01:30 or +01:02:05. %N cuts digits without rounding: for 1500000
  // nanoseconds %3N is 001, %-N drops trailing zeros to 0015, and %_6N pads that with blanks.
  // Unknown directives and a lone final % are copied as they are.
  struct {
    const char *format, *time, *zone, *expected;
  } cases[] = {
      {"%Y-%m-%d %H:%M:%S", "0", "t", "1970-01-01 00:00:00"},
      {"%Y-%m-%d %H:%M:%S", "0", "0", "1970-01-01 00:00:00"},
      {"%z %:z %::z %:::z", "0", "-19800", "-0530 -05:30 -05:30:00 -05:30"},
      {"%z %:z %::z %:::z %Z", "0", "-12600", "-0330 -03:30 -03:30:00 -03:30 -0330"},
      {"%z %:::z %Z", "0", "5400", "+0130 +01:30 +0130"},
      {"%z %::z %:::z %Z", "0", "3725", "+0102 +01:02:05 +01:02:05 +010205"},
      {"%z %:::z %Z", "0", "-3600", "-0100 -01 -01"},
      {"%Z %z", "0", "t", "GMT +0000"},
      {"%Z %z %H", "0", "(3600 \"CET\")", "CET +0100 01"},
      {"%Z %z %H:%M", "0", "(-34200 \"MART\")", "MART -0930 14:30"},
      {"%Z %z", "1688169600", "\"NST3:30NDT,M3.2.0,M11.1.0\"", "NDT -0230"},
      {"%Z %z", "1672531200", "\"NST3:30NDT,M3.2.0,M11.1.0\"", "NST -0330"},
      {"%N|%3N|%-N|%_6N", "(1500000 . 1000000000)", "t", "001500000|001|0015|0015  "},
      {"%N|%6N|%-N", "(1 . 3)", "t", "333333333|333333|333333333"},
      {"%N %-N", "(-1 . 4)", "t", "750000000 75"},
      {"%-d %_H %^a %#Z", "0", "t", "1  0 THU gmt"},
      {"%Q %Ed abc%", "0", "t", "%Q %Ed abc%"},
      {"%s", "(-1 . 3)", "t", "-1"},
      {"%s %Y", "(2^40 . 1)", "-19800", "1099511627776 36812"},
      {"%F %T", "-62167219200", "t", "0000-01-01 00:00:00"},
      {"%Y %C %y", "-62198755200", "t", "-0001 -00 01"},
      {"", "0", "t", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(fmt(c.format, c.time, c.zone), c.expected) << c.format << " in " << c.zone;

  // A NUL in the format comes through at the same place.
  lisp_object with_nul = make_unibyte_string("%Y\0%m\0\0x", 8);
  lisp_object out = Fformat_time_string(with_nul, make_fixnum(0), Qt);
  // The octal escape takes at most three digits, so \00001 is a NUL followed by the characters 01.
  // The total is 4 + 1 + 2 + 1 + 1 + 1 = 10 bytes.
  EXPECT_EQ(std::string(SSDATA(out), size_t(SBYTES(out))), std::string("1970\00001\0\0x", 10));
  // Results longer than the first buffer.
  lisp_object wide = Fformat_time_string(build_string("%5000Y|%Y"), make_fixnum(0), Qt);
  // 5000 digits, the bar and a 4-digit year make 5005 bytes. The comparison at offset 4990
  // therefore covers the last ten padded digits, the bar and the second year.
  EXPECT_EQ(SBYTES(wide), 5005);
  EXPECT_EQ(std::string(SSDATA(wide) + 4990, 15), "0000001970|1970");
  std::string many;
  for (int i = 0; i < 3000; i++) many += "%H";
  lisp_object repeated = Fformat_time_string(build_string(many.c_str()), make_fixnum(3600), Qt);
  EXPECT_EQ(SBYTES(repeated), 6000);
  // All the text between the NULs is empty here, so formatting each piece yields nothing, yet the
  // 5000 NULs must still be there.
  lisp_object nul_pieces = Fformat_time_string(make_unibyte_string(std::string(5000, '\0').data(), 5000),
                                               make_fixnum(0), Qt);
  EXPECT_EQ(SBYTES(nul_pieces), 5000);
}

TEST_F(TimeFns, FormatAgreesWithCLibraryUnderZoneRules) {
  // Integer and list zones go through their generated TZ rules; the reference
  // runs the C library under the rule text that zone should produce.
  struct {
    const char *zone, *rule;
  } zones[] = {
      {"\"EST5EDT,M3.2.0,M11.1.0\"", "EST5EDT,M3.2.0,M11.1.0"},
      {"\"<-0330>3:30<-0230>,M3.2.0,M11.1.0\"", "<-0330>3:30<-0230>,M3.2.0,M11.1.0"},
      {"-19800", "<-0530>5:30"},
      {"-12600", "<-0330>3:30"},
      {"20700", "<+0545>-5:45"},
      {"(-16200 \"VET\")", "VET4:30"},
      {"\"NZST-12NZDT,M9.5.0,M4.1.0/3\"", "NZST-12NZDT,M9.5.0,M4.1.0/3"},
      {"t", "GMT0"},  // the UTC object is named GMT
  };
  lisp_object elsewhere = rd("\"<+07>-7\"");
  const char *format = "%a %b %e %H:%M:%S %Y %j %U %W %V %G %u %w %p %I %l %k %D %R %T %s %z %Z %C %y %F";
  for (const auto &z : zones) {
    lisp_object zone = rd(z.zone);
    // The sweep runs from 1900 to 2100. The odd step of 23 days, 5 hours and 61 seconds shifts the
    // weekday, hour, minute and second each time, so the samples do not settle on one time of day.
    for (time_t t = -2208988800; t < 4102444800; t += 86400 * 23 + 3600 * 5 + 61) {
      // The reference text must be finished before the process zone is moved elsewhere below.
      // tzset makes the C library read the changed TZ before localtime_r uses it.
      ASSERT_EQ(rerid_setenv_TZ(z.rule), 0);
      tzset();
      struct tm tm;
      localtime_r(&t, &tm);
      char want[256];
      strftime(want, sizeof want, format, &tm);
      Fset_time_zone_rule(elsewhere);  // ours must switch to get it right
      lisp_object got = Fformat_time_string(build_string(format), make_int(t), zone);
      ASSERT_EQ(std::string(SSDATA(got), size_t(SBYTES(got))), want) << z.zone << " at " << t;
    }
  }
  Fset_time_zone_rule(Qnil);
}

TEST_F(TimeFns, ZoneValues) {
  // The bad zones include a dotted pair, a list without a name and an offset that is a float or a
  // bignum. The error carries the zone object itself, so the expected text is built from it.
  for (const char *bad : {"bogus", "1.5", "2^70", "(3600 . \"x\")", "(\"x\" \"y\")", "(1.5 \"x\")", "(3600)"}) {
    lisp_object zone = rd(bad);
    EXPECT_EQ(error_of([&] { Fdecode_time(make_fixnum(0), zone, Qnil); }),
              "(error \"Invalid time zone specification\" " + show(zone) + ")");
  }
  EXPECT_TRUE(signals_matching([] { Fformat_time_string(build_string("%Z"), make_fixnum(0), rd("(3600 5)")); },
                               "wrong-type-argument stringp 5"));
  // The time is checked before the format, the format before the zone.
  EXPECT_TRUE(signals_matching([] { Fformat_time_string(make_fixnum(5), rd("foo"), Qt); }, "Invalid time"));
  EXPECT_TRUE(signals_matching([] { Fformat_time_string(make_fixnum(5), make_fixnum(0), rd("bogus")); },
                               "wrong-type-argument stringp 5"));
  EXPECT_TRUE(signals_matching([] { Fformat_time_string(build_string("%Y"), rd("2^70"), Qt); },
                               "Specified time is not representable"));
}

TEST_F(TimeFns, CurrentTimeStringAndZone) {
  // The year is written in full, without padding or a four-digit limit, so -1 and 12345 appear as
  // they are. Microseconds are dropped: (0 5 999999) is still second 5.
  struct {
    const char *time, *zone, *expected;
  } strings[] = {
      {"0", "t", "Thu Jan  1 00:00:00 1970"},
      {"0", "-19800", "Wed Dec 31 18:30:00 1969"},
      {"(0 5 999999)", "t", "Thu Jan  1 00:00:05 1970"},
      {"-62198755200", "t", "Fri Jan  1 00:00:00 -1"},
      {"327403382400", "t", "Mon Jan  1 00:00:00 12345"},
      {"1000000000", "t", "Sun Sep  9 01:46:40 2001"},
  };
  for (const auto &c : strings) {
    lisp_object s = Fcurrent_time_string(rd(c.time), rd(c.zone));
    EXPECT_FALSE(STRING_MULTIBYTE(s));
    EXPECT_EQ(std::string(SSDATA(s)), c.expected) << c.time << " " << c.zone;
  }
  // The answer describes the zone at the given instant, so the NST/NDT rule reports its summer
  // offset of -9000 and the name NDT for a July time. A bare number gets a name made from the
  // offset, with minutes and seconds only where they are not zero.
  struct {
    const char *time, *zone, *expected;
  } zones[] = {
      {"0", "3600", "(3600 \"+01\")"},
      {"0", "-19800", "(-19800 \"-0530\")"},
      {"0", "(7200 \"XYZ\")", "(7200 \"XYZ\")"},
      {"0", "t", "(0 \"GMT\")"},
      {"0", "3725", "(3725 \"+010205\")"},
      {"1688169600", "\"NST3:30NDT,M3.2.0,M11.1.0\"", "(-9000 \"NDT\")"},
      // A rule the C library cannot read leaves no name: a numeric one is made.
      {"0", "(7200 \"\")", "(0 \"+00\")"},
  };
  for (const auto &c : zones) EXPECT_EQ(show(Fcurrent_time_zone(rd(c.time), rd(c.zone))), c.expected) << c.zone;
  EXPECT_TRUE(signals_matching([] { Fcurrent_time_string(rd("(2^63 0)"), Qt); }, "not representable"));
}

// The rule acts on the whole process by way of the TZ variable, so the test ends by returning to
// the system zone, which leaves TZ unset.
TEST_F(TimeFns, SetTimeZoneRule) {
  struct {
    const char *tz, *env, *hour;
  } cases[] = {
      {"\"JST-9\"", "JST-9", "09"},
      {"t", "UTC0", "00"},
      {"3600", "<+01>-1:00:00", "01"},
      {"-19800", "<-0530>5:30:00", "18"},
      {"(5400 \"ABC\")", "<ABC>-1:30:00", "01"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Fset_time_zone_rule(rd(c.tz)), Qnil);
    ASSERT_NE(getenv("TZ"), nullptr);
    EXPECT_STREQ(getenv("TZ"), c.env);
    // A nil zone means the rule just set, so the hour must follow it: the epoch is 09 in JST-9 and
    // 18 of the previous day in -19800.
    EXPECT_EQ(fmt("%H", "0", "nil"), c.hour) << c.tz;
    EXPECT_EQ(fmt("%H", "0", "t"), "00") << "an explicit zone leaves the process zone alone";
    EXPECT_STREQ(getenv("TZ"), c.env);
  }
  Fset_time_zone_rule(Qnil);
  EXPECT_EQ(getenv("TZ"), nullptr);
  Fset_time_zone_rule(Qwall);
  EXPECT_EQ(getenv("TZ"), nullptr);
  EXPECT_TRUE(signals_matching([] { Fset_time_zone_rule(rd("bogus")); }, "Invalid time zone specification"));
  EXPECT_EQ(getenv("TZ"), nullptr) << "a failed rule changes nothing";
}

// --- Decoding and encoding --------------------------------------------------------------

lisp_object encode_list(lisp_object decoded) { return Fencode_time(1, &decoded); }

TEST_F(TimeFns, DecodeTime) {
  // The expected lists hold second, minute, hour, day, month, year, weekday, DST flag and offset.
  // With t as the form the second keeps its fraction at the input's frequency: -1/10 is second
  // 59.9 of the minute before, shown as (599 . 10). With nil it is cut to an integer.
  struct {
    const char *time, *zone, *form, *expected;
  } cases[] = {
      {"(1 . 10)", "t", "t", "((1 . 10) 0 0 1 1 1970 4 nil 0)"},
      {"(1 . 10)", "t", "nil", "(0 0 0 1 1 1970 4 nil 0)"},
      {"(-1 . 10)", "t", "t", "((599 . 10) 59 23 31 12 1969 3 nil 0)"},
      {"1.25", "t", "t", "((5629499534213120 . 4503599627370496) 0 0 1 1 1970 4 nil 0)"},
      {"5", "t", "t", "(5 0 0 1 1 1970 4 nil 0)"},
      {"(0 5 250000)", "t", "t", "((5250000 . 1000000) 0 0 1 1 1970 4 nil 0)"},
      {"0", "-19800", "nil", "(0 30 18 31 12 1969 3 nil -19800)"},
      {"1688169600", "\"EST5EDT,M3.2.0,M11.1.0\"", "nil", "(0 0 20 30 6 2023 5 t -14400)"},
      {"1672531200", "(-12600 \"NST\")", "nil", "(0 30 20 31 12 2022 6 nil -12600)"},
      {"(1 . 2^70)", "t", "t", "((1 . big 1180591620717411303424) 0 0 1 1 1970 4 nil 0)"},
      {"1000000000000000", "t", "nil", "(40 46 1 5 7 31690708 0 nil 0)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(show(Fdecode_time(rd(c.time), rd(c.zone), rd(c.form))), c.expected) << c.time << " " << c.zone;
  EXPECT_TRUE(signals_matching([] { Fdecode_time(Qnil, rd("bogus"), Qnil); },
                               "error \"Invalid time zone specification\" bogus"));
  // 2^70 does not fit the system's seconds at all. 2^62 does, but its year, over a hundred
  // billion, does not fit the C library's int year field, so the failure comes at a later step.
  EXPECT_TRUE(signals_matching([] { Fdecode_time(rd("2^70"), Qt, Qnil); }, "Specified time is not representable"));
  EXPECT_TRUE(signals_matching([] { Fdecode_time(rd("(2^62 . 1)"), Qt, Qnil); }, "not representable"));
}

TEST_F(TimeFns, EncodeTime) {
  {
    time_list_form lists(true);
    EXPECT_EQ(show(encode_list(rd("(0 0 0 1 1 1970 nil nil t)"))), "(0 0)");
    // The older call style passes the fields as separate arguments with the zone last, and must
    // agree with the single-list call above.
    EXPECT_EQ(show(call(Fencode_time, {make_fixnum(0), make_fixnum(0), make_fixnum(0), make_fixnum(1), make_fixnum(1),
                                       make_fixnum(1970), Qt})),
              "(0 0)");
    // Fields outside their range are normalised: January 32 is February 1, 31 * 86400 = 2678400
    // seconds, which is 40 * 65536 + 56960. Whole seconds give only the two-field list.
    EXPECT_EQ(show(encode_list(rd("(0 0 0 32 1 1970 nil nil t)"))), "(40 56960)");
    EXPECT_EQ(show(encode_list(rd("(-1 0 0 1 1 1970 nil nil 0)"))), "(-1 65535)");
  }
  time_list_form pairs(false);
  // A fractional second keeps its own frequency in the result, as (15 . 10) does. Midnight at
  // offset -19800 is 19800 in universal time, the sign turned round. 86400 seconds with -1440
  // minutes cancel to 0. For the repeated hour the daylight reading is 3600 seconds before the
  // standard one, and a numeric zone gives the standard reading whatever the flag says.
  struct {
    const char *decoded, *expected;
  } cases[] = {
      {"(0 0 0 1 1 1970 nil nil t)", "0"},
      {"((15 . 10) 0 0 1 1 1970 nil nil t)", "(15 . 10)"},
      {"((-5 . 10) 0 0 1 1 1970 nil nil t)", "(-5 . 10)"},
      {"(1.5 0 0 1 1 1970 nil nil t)", "(6755399441055744 . 4503599627370496)"},
      {"((0 1 500000) 0 0 1 1 1970 nil nil t)", "(1500000 . 1000000)"},
      {"(0 0 0 1 1 1970 nil nil -19800)", "19800"},
      {"(0 0 0 1 1 1970 nil nil (3600 \"CET\"))", "-3600"},
      {"(0 0 0 1 1 1970 0 nil \"EST5\")", "18000"},
      {"(0 0 0 1 13 1969 nil nil t)", "0"},
      {"(86400 -1440 0 1 1 1970 nil nil t)", "0"},
      {"(0 0 0 1 1 1970)", nullptr},  // the process zone: checked below
      // The fall-back hour is ambiguous: DST decides, unless the zone is a number.
      {"(0 30 1 5 11 2023 nil t \"EST5EDT,M3.2.0,M11.1.0\")", "1699162200"},
      {"(0 30 1 5 11 2023 nil nil \"EST5EDT,M3.2.0,M11.1.0\")", "1699165800"},
      {"(0 30 1 5 11 2023 nil t -18000)", "1699165800"},
      {"(0 30 1 5 11 2023 nil -1 -18000)", "1699165800"},
  };
  for (const auto &c : cases) {
    if (!c.expected) continue;
    EXPECT_EQ(show(encode_list(rd(c.decoded))), c.expected) << c.decoded;
  }
  // A six-element list has no zone, so the process rule applies: 09:00 in JST-9 is the epoch. The
  // rule has to be set before the call and is cleared again at once.
  Fset_time_zone_rule(rd("\"JST-9\""));
  EXPECT_EQ(show(encode_list(rd("(0 0 9 1 1 1970)"))), "0");
  Fset_time_zone_rule(Qnil);

  EXPECT_TRUE(signals_matching([] { call(Fencode_time, {make_fixnum(1), make_fixnum(2), make_fixnum(3)}); },
                               "wrong-number-of-arguments encode-time 3"));
  // The list may stop after six elements or run to nine. Lists of five or seven elements, and a
  // dotted tail where the zone should be, are refused with the non-cons object that was found.
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1)")); }, "wrong-type-argument consp nil"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("5")); }, "wrong-type-argument consp 5"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1 1970 nil)")); }, "wrong-type-argument consp nil"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1 1970 nil nil . 5)")); }, "wrong-type-argument consp 5"));
  EXPECT_EQ(error_of([] { encode_list(rd("(0 1.5 0 1 1 1970 nil nil t)")); }), "(wrong-type-argument fixnump 1.5)");
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1 2^40 nil nil t)")); }, "not representable"));
  // The C library stores the year minus 1900 in an int. -2147481749 - 1900 falls one below the
  // smallest int, and 2147485548 - 1900 one above the largest, so both rows sit just outside the
  // limits.
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1 -2147481749 nil nil t)")); }, "not representable"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1 2147485548 nil nil t)")); }, "not representable"));
  // Fields that fit an int but whose normalised year does not: mktime fails.
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 13 2147485547 nil nil t)")); }, "not representable"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 13 2147485547 nil nil \"EST5\")")); },
                               "not representable"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(foo 0 0 1 1 1970 nil nil t)")); }, "Invalid time specification"));
  EXPECT_TRUE(signals_matching([] { encode_list(rd("(0 0 0 1 1 1970 nil nil bogus)")); },
                               "Invalid time zone specification"));
}

// Over a sweep of instants and zones: decode-time agrees with the C library's
// localtime_r under the same rule, and encode-time gives back the exact time,
// fractions included.
TEST_F(TimeFns, DecodeEncodeRoundTrips) {
  time_list_form pairs(false);
  struct {
    const char *zone, *rule;
  } zones[] = {
      {"\"EST5EDT,M3.2.0,M11.1.0\"", "EST5EDT,M3.2.0,M11.1.0"},
      {"\"NST3:30NDT,M3.2.0,M11.1.0\"", "NST3:30NDT,M3.2.0,M11.1.0"},
      {"\"NZST-12NZDT,M9.5.0,M4.1.0/3\"", "NZST-12NZDT,M9.5.0,M4.1.0/3"},
      {"-12600", "<-0330>3:30"},
      {"-34200", "<-0930>9:30"},
      {"19800", "<+0530>-5:30"},
      {"(31500 \"X\")", "<X>-8:45"},
      {"t", "UTC0"},
  };
  lisp_object elsewhere = rd("\"<+07>-7\"");
  for (const auto &z : zones) {
    lisp_object zone = rd(z.zone);
    // The sweep covers the years 1 to 9999. The step of 1777 days and almost 8 hours keeps
    // changing the season and the time of day, so zones with daylight time are met on both sides
    // of their changes.
    for (time_t t = -62135596800; t < 253402300799; t += 86400 * 1777 + 3600 * 7 + 59 * 60 + 7) {
      for (int frac : {0, 999}) {
        // Each instant is tried whole and with 999 thousandths added. t * 1000 + 999 over 1000 is
        // still within second t for negative t as well, so the reference may use t alone.
        lisp_object time = frac ? Fcons(make_int(intmax_t(t) * 1000 + frac), make_fixnum(1000)) : make_int(t);
        lisp_object decoded = Fdecode_time(time, zone, Qt);
        ASSERT_EQ(rerid_setenv_TZ(z.rule), 0);
        tzset();
        struct tm tm;
        localtime_r(&t, &tm);
        Fset_time_zone_rule(elsewhere);  // ours must switch to get it right
        char want[128];
        // The month counts from 0 and the year from 1900 in struct tm, so both are shifted. The
        // seconds are left out, since they may carry a fraction and are compared separately below.
        std::snprintf(want, sizeof want, "%d %d %d %d %lld %d %s %ld", tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1,
                      tm.tm_year + 1900LL, tm.tm_wday, tm.tm_isdst ? "t" : "nil", tm.tm_gmtoff);
        std::string shown = show(XCDR(decoded));
        ASSERT_EQ(shown, "(" + std::string(want) + ")") << z.zone << " at " << t;
        lisp_object sec = XCAR(decoded);
        if (frac)
          ASSERT_EQ(show(sec), "(" + std::to_string(tm.tm_sec * 1000 + frac) + " . 1000)");
        else
          ASSERT_EQ(show(sec), std::to_string(tm.tm_sec));
        lisp_object back = encode_list(decoded);
        ASSERT_EQ(Ftime_equal_p(back, time), Qt) << z.zone << " at " << t << ": " << show(back);
        // The printed forms must match too, so the frequency has to survive the round trip and not
        // just the instant.
        ASSERT_EQ(show(back), show(time));
        // The several-argument form, with the zone last.
        lisp_object args[9];
        lisp_object tail = decoded;
        // Walks the nine decoded elements into an array, so the same fields can be passed as
        // separate arguments and can then have the last one replaced.
        for (lisp_object &a : args) a = XCAR(tail), tail = XCDR(tail);
        ASSERT_EQ(show(Fencode_time(9, args)), show(time));
        // With the zone value in place of the offset, the DST flag
        // settles the hour that a change of offset makes ambiguous.
        args[8] = zone;
        ASSERT_EQ(show(encode_list(list_of(args, 9))), show(time)) << z.zone << " at " << t;
      }
    }
  }
  // The loops leave the process on the decoy zone, so the system zone is restored here for
  // whatever runs next.
  Fset_time_zone_rule(Qnil);
}

}  // namespace
