// The format engine against the C library's own conversions for the digits
// it borrows, its heap buffer under errors, and the user and host values of
// a child program started with a controlled environment.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc.h"
#include "bignum.h"
#include "child_process.h"
#include "editfns.h"
#include "eval.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Rebuilds nothing itself: it only makes sure the Lisp world exists before a test creates strings,
// floats or bignums in this process. Tests declared with plain TEST either need no such objects,
// run a child program, or call ensure_lisp_world themselves.
class Format : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

// The format string is argument 0, so the count of 2 stands for one format and one value. The
// result is copied by byte count rather than up to the first NUL, so a stray NUL in the output
// would show up as a mismatch.
std::string lisp_format(const std::string &spec, lisp_object arg) {
  lisp_object args[2] = {make_unibyte_string(spec.data(), ptrdiff_t(spec.size())), arg};
  lisp_object r = styled_format(2, args, false);
  return std::string(SSDATA(r), size_t(SBYTES(r)));
}

// The value travels through C varargs, so T must be exactly what the directive reads: long for
// "l", long double for "L", int for %c. snprintf returns the length the full text needs, so a
// caller must stay below 512 bytes. The longest case here, 1e300 under "%+.17f", takes 320.
template <typename T>
std::string c_format(const std::string &spec, T value) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
  return std::string(buf, size_t(n));
}

// Every combination of the flag sets, widths and precisions given.
std::vector<std::string> directives(const std::vector<std::string> &flags) {
  // The results are prefixes without a conversion letter, which the caller appends. Flags "+0",
  // width "9" and precision ".4" give "%+09.4". Each flag set yields 4 * 6 = 24 prefixes.
  std::vector<std::string> out;
  for (const auto &f : flags)
    for (const char *w : {"", "1", "9", "26"})
      for (const char *p : {"", ".", ".0", ".1", ".4", ".17"}) out.push_back(std::string("%") + f + w + p);
  return out;
}

TEST_F(Format, DecimalFixnumsMatchTheLibrary) {
  const intmax_t values[] = {0, 1, -1, 7, -42, 123456789, -987654321012, MOST_POSITIVE_FIXNUM, MOST_NEGATIVE_FIXNUM};
  // Counts comparisons so that the test cannot pass on empty loops. 11 flag sets * 24 prefixes * 2
  // conversions * 9 values make 4752, well above the limit checked at the end.
  int compared = 0;
  for (const auto &d : directives({"", "-", "+", " ", "0", "+0", "-+", " 0", "- ", "0-", "+ "}))
    for (char conv : {'d', 'i'})
      for (intmax_t v : values) {
        std::string spec = d + conv;
        // Only the C side gets the "l", because its value is a long. The Lisp spec "%+09.4d" is
        // thus compared with the C spec "%+09.4ld".
        EXPECT_EQ(lisp_format(spec, make_fixnum(v)), c_format(d + "l" + conv, long(v))) << spec << " " << v;
        compared++;
      }
  EXPECT_GT(compared, 1000);
}

TEST_F(Format, FloatsMatchTheLibrary) {
  // Negative zero, the smallest subnormal, both infinities and NaNs of both signs are here for
  // their text: sign, digits and padding. Comparing strings also lets NaN match, which a numeric
  // comparison never would.
  const double values[] = {0.0,    -0.0,    1.5,      -2.25,    0.1,       1e300,     -1e-300,
                           5e-324, 123.456, 9.99999e9, INFINITY, -INFINITY, std::nan(""), -std::nan("")};
  for (const auto &d : directives({"", "-", "+", " ", "0", "#", "+0", "-#", "#0", " #", "-+0"}))
    for (char conv : {'e', 'f', 'g'})
      for (double v : values) {
        std::string spec = d + conv;
        EXPECT_EQ(lisp_format(spec, make_float(v)), c_format(spec, v)) << spec << " " << v;
      }
}

TEST_F(Format, UnsignedConversionsOfNonNegativeFixnumsMatchTheLibrary) {
  // Zero matters most under '#' and a zero precision: C prints "0" for "%#x" with no 0x marker,
  // and nothing at all for "%.0x". Negative values stay out because the unsigned cast would turn
  // them into their two's complement, while the Lisp side writes a sign.
  const intmax_t values[] = {0, 1, 8, 255, 4096, 0xdeadbeef, MOST_POSITIVE_FIXNUM};
  for (const auto &d : directives({"", "-", "0", "#", "#0", "-#"}))
    for (char conv : {'o', 'x', 'X'})
      for (intmax_t v : values) {
        std::string spec = d + conv;
        EXPECT_EQ(lisp_format(spec, make_fixnum(v)), c_format(d + "l" + conv, (unsigned long)v)) << spec << " " << v;
      }
}

TEST_F(Format, NegativeFixnumsInOctalAndHexadecimalCarryTheirSign) {
  // By definition: '-', then the library's unsigned text of the magnitude
  // (radix marker and precision included), zero padding after the sign and
  // marker, space padding outside; '+' and ' ' give way to the '-'.
  for (const char *flags : {"", "-", "0", "#", "#0", "-#", "+", " ", "+0"})
    for (const char *width : {"", "3", "24"})
      for (const char *prec : {"", ".5"})
        for (char conv : {'o', 'x', 'X'})
          for (intmax_t v : {intmax_t(-1), intmax_t(-255), MOST_NEGATIVE_FIXNUM}) {
            std::string f = flags, spec = "%" + f + width + prec + conv;
            bool sharp = f.find('#') != std::string::npos, minus = f.find('-') != std::string::npos;
            // A '-' flag or an explicit precision switches zero padding off, as in C, so the '0'
            // then has no effect and the padding is made of spaces.
            bool zero = f.find('0') != std::string::npos && !minus && !*prec;
            // Only '#' and the precision reach the library. Width, zero padding and sign are added
            // by hand below, since the library never sees a negative number here. The magnitude is
            // computed as an unsigned subtraction from zero, which cannot overflow for any
            // intmax_t.
            std::string text = "-" + c_format(std::string("%") + (sharp ? "#" : "") + prec + "l" + conv,
                                              (unsigned long)(uintmax_t(0) - uintmax_t(v)));
            // Where zero padding goes in: after "-0x" or "-0X", otherwise right after the '-'. The
            // leading 0 of '#' octal counts as a digit. For -255 under "%#024x" the text is
            // "-0xff", beg is 3 and pad is 24 - 5 = 19, giving "-0x", nineteen zeros, then "ff".
            size_t beg = text.size() > 2 && (text[2] == 'x' || text[2] == 'X') ? 3 : 1;
            // std::stoul throws on an empty string, so a missing width is turned into 0 first.
            size_t w = *width ? std::stoul(width) : 0;
            // Both sizes are unsigned, so a text longer than the width must be caught before
            // subtracting, or the pad would wrap to a huge count.
            size_t pad = w > text.size() ? w - text.size() : 0;
            std::string want = zero      ? text.substr(0, beg) + std::string(pad, '0') + text.substr(beg)
                               : minus   ? text + std::string(pad, ' ')
                                         : std::string(pad, ' ') + text;
            EXPECT_EQ(lisp_format(spec, make_fixnum(v)), want) << spec << " " << v;
          }
}

TEST_F(Format, IntegersUnderFloatConversionsKeepEveryDigit) {
  // Integers of up to 64 bits go through long double, so no digit is lost.
  lisp_object big63 = Fexpt(make_fixnum(2), make_fixnum(63));
  lisp_object big64 = Fexpt(make_fixnum(2), make_fixnum(64));
  // These build the values around the 64-bit edge: 2^63 + 1, 2^64 - 1 and, as Fminus with a single
  // argument negates, -2^63.
  lisp_object plus1[2] = {big63, make_fixnum(1)}, minus1[2] = {big64, make_fixnum(1)}, neg[1] = {big63};
  struct row {
    lisp_object value;
    // The exact value is written as a long double literal because a double has 53 significant
    // bits: 9007199254740993 is 2^53 + 1 and would become ...992 in one.
    long double exact;
  } rows[] = {{make_fixnum(9007199254740993), 9007199254740993.0L},
              {make_fixnum(MOST_POSITIVE_FIXNUM), (long double)MOST_POSITIVE_FIXNUM},
              {make_fixnum(-3), -3.0L},
              {Fplus(2, plus1), 9223372036854775809.0L},
              {Fminus(2, minus1), 18446744073709551615.0L},
              {Fminus(1, neg), -9223372036854775808.0L}};
  for (const auto &r : rows)
    for (const char *spec : {"%.0f", "%.3e", "%.25g", "%+30.2f", "%-#g", "%020.19e"}) {
      std::string s = spec;
      // Puts the length letter just before the conversion, so "%.3e" becomes "%.3Le" for the C
      // side only.
      std::string lspec = s.substr(0, s.size() - 1) + "L" + s.back();
      EXPECT_EQ(lisp_format(s, r.value), c_format(lspec, r.exact)) << spec;
    }
  // Past 64 bits: the nearest double.
  lisp_object plus70[2] = {Fexpt(make_fixnum(2), make_fixnum(70)), make_fixnum(1)};
  // 2^70 + 1 needs 71 bits, so its nearest double is 2^70 and the final 1 is expected to vanish
  // from the output.
  lisp_object big70 = Fplus(2, plus70);
  EXPECT_EQ(lisp_format("%.0f", big70), c_format("%.0f", std::ldexp(1.0, 70)));
}

TEST_F(Format, CharactersMatchTheLibrary) {
  for (const auto &d : directives({"", "-"}))
    for (int c : {'a', ' ', '%', '-', '0'}) {
      if (d.find('.') != std::string::npos) continue;  // the library leaves %.Nc undefined
      EXPECT_EQ(lisp_format(d + "c", make_fixnum(c)), c_format(d + "c", c)) << d << " " << c;
    }
}

TEST_F(Format, ErrorsLeaveNothingBehind) {
  ptrdiff_t depth = specpdl_depth();
  auto in_use = [] {
    // Large malloc blocks may be mapped separately instead of taken from the arena. uordblks
    // covers the arena and hblkhd the mapped blocks, so a leak of either kind raises the sum.
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  // Each format asks for something large or long before the point where it must fail. The first,
  // for example, has a 100000-column number and then no argument left for its %s.
  lisp_object fmts[] = {build_string("%100000d%s"), build_string("%s%.30000f%q"), build_string("%100000s%c"),
                        // Too long for the table on the stack.
                        build_string("%S, then plain text long enough for the table to be on the heap %q")};
  // Slot 0 is replaced by each format in turn. The -1 is passed only with the third format, where
  // it reaches %c and is not a valid character.
  lisp_object args[3] = {Qnil, make_fixnum(1), make_fixnum(-1)};
  for (lisp_object f : fmts) {
    args[0] = f;
    error_from([&] { styled_format(2, args, false); });  // warm up
  }
  // Taken after one failing call per format, so memory allocated once on first use is not mistaken
  // for a leak.
  size_t before = in_use();
  for (int i = 0; i < 300; i++)
    for (lisp_object f : fmts) {
      args[0] = f;
      EXPECT_TRUE(CONSP(error_from([&] { styled_format(f == fmts[2] ? 3 : 2, args, false); })));
    }
  size_t after = in_use();
  EXPECT_LT(after, before + 5 * 1000 * 1000);  // 900 leaked buffers would be 90 MB
  EXPECT_EQ(specpdl_depth(), depth);
  // A grown result comes back whole and leaves the binding stack as it was.
  args[0] = build_string("%200000d|");
  lisp_object r = styled_format(2, args, false);
  // 200000 columns for the number plus one for the '|'. The digit is right-aligned, so it sits at
  // index 199999, just before the bar; finding it there shows that the padding survived the
  // buffer's growth.
  EXPECT_EQ(SBYTES(r), 200001);
  EXPECT_EQ(SREF(r, 199999), '1');
  EXPECT_EQ(specpdl_depth(), depth);
}

// Clamping the value must not stop the scan: the 23-digit number yields INTMAX_MAX, yet end still
// moves past all 23 digits. INTMAX_MAX and INTMAX_MAX + 1 give the same value, the first exactly
// and the second by saturation. Without a leading digit the value is 0 and end stays at the start.
TEST(Str2num, SaturatesAndStopsAfterTheDigits) {
  struct row {
    const char *text;
    intmax_t value;
    ptrdiff_t used;
  } rows[] = {{"", 0, 0},
              {"x", 0, 0},
              {"42$", 42, 2},
              {"007d", 7, 3},
              {"9223372036854775807", INTMAX_MAX, 19},
              {"9223372036854775808", INTMAX_MAX, 19},
              {"99999999999999999999999.", INTMAX_MAX, 23}};
  for (const auto &r : rows) {
    const char *end;
    EXPECT_EQ(str2num(r.text, &end), r.value) << r.text;
    EXPECT_EQ(end - r.text, r.used) << r.text;
  }
}

// --- The user and the machine, in a child with a controlled environment ---

std::string shell(const std::string &cmd) {
  // Trailing newlines are dropped, as the shell's own command substitution does, so that results
  // can be compared directly or spliced into another command line.
  std::string out = run_command(cmd, true).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The value FORM prints (princ) in a child run under the environment changes ENV.
std::string child_value(const std::string &env, const std::string &form) {
  // FORM lands inside single quotes on the shell line, so it must not contain one itself; callers
  // write (quote x) instead of 'x. ENV stays outside those quotes and can therefore carry both "-u
  // NAME" options and quoted values with spaces.
  return shell("env " + env + " " + rerid_path() + " --batch --eval '(princ " + form + ")'");
}

// The full name a password entry's comment gives, by the comma and ampersand rules.
std::string gecos_name(const std::string &user) {
  std::string entry = shell("getent passwd " + user);
  size_t f = 0;
  // Skips four colons to reach the fifth field. With "alpha:x:1000:1000:Dr &,Room 1:/:/bin/sh" the
  // field is "Dr &,Room 1", the comma cuts it to "Dr &", and the capitalised login name replaces
  // the ampersand: "Dr Alpha". USER must have an entry.
  for (int i = 0; i < 4; i++) f = entry.find(':', f) + 1;
  std::string gecos = entry.substr(f, entry.find(':', f) - f);
  gecos = gecos.substr(0, gecos.find(','));
  size_t amp = gecos.find('&');
  if (amp != std::string::npos) {
    std::string login = user;
    // toupper is undefined for negative values other than EOF, so the possibly signed char is
    // converted first.
    login[0] = char(std::toupper(static_cast<unsigned char>(login[0])));
    gecos = gecos.substr(0, amp) + login + gecos.substr(amp + 1);
  }
  return gecos;
}

// The rows fix the precedence: LOGNAME beats USER, and with neither set the login comes from the
// system. NAME overrides the full name; without it the expected name is that of the account
// running the test, even when LOGNAME says "alpha". The real login name ignores the environment in
// every row.
TEST(UserInfo, LoginAndFullNamesFollowTheEnvironment) {
  std::string me = shell("id -un");
  std::string gecos = gecos_name(me);
  struct row {
    const char *env;
    std::string login, full;
  } rows[] = {
      {"-u NAME LOGNAME=alpha USER=beta", "alpha", gecos},
      {"-u LOGNAME -u NAME USER=beta", "beta", gecos},
      {"-u LOGNAME -u USER -u NAME", me, gecos},
      {"-u LOGNAME -u USER NAME='Ann Example'", me, "Ann Example"},
      {"LOGNAME=alpha NAME=Zed", "alpha", "Zed"},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(child_value(r.env, "(user-login-name)"), r.login) << r.env;
    EXPECT_EQ(child_value(r.env, "(user-real-login-name)"), me) << r.env;
    EXPECT_EQ(child_value(r.env, "(user-full-name)"), r.full) << r.env;
  }
}

TEST(UserInfo, IdsGroupsAndReleaseAgreeWithTheSystem) {
  // One child answers everything, and princ prints strings without quotes, so the expected text is
  // plain words. The id 2000000000 is assumed to have no user or group entry. A numeric string
  // such as "0" is still refused as a group id, and 2^40 lies beyond a 32-bit id, so it must
  // signal rather than wrap.
  std::string form =
      "(list (user-uid) (user-real-uid) (group-gid) (group-real-gid) (group-name (group-gid))"
      " operating-system-release (user-login-name (user-uid)) (user-full-name (user-real-login-name))"
      " (user-login-name 2000000000) (group-name 2000000000) (user-full-name \"no-such-user-here\")"
      " (equal (user-full-name (user-uid)) (user-full-name (user-login-name (user-uid))))"
      " (condition-case e (user-full-name (quote x)) (error e))"
      " (condition-case e (group-name \"0\") (error e))"
      " (condition-case e (user-login-name (expt 2 40)) (error (car e))))";
  std::string uid = shell("id -u"), gid = shell("id -g"), me = shell("id -un");
  std::string group = shell("getent group " + gid + " | cut -d: -f1");
  // The uid and gid each appear twice because the effective and real ids are expected to be equal,
  // which holds only when the test is run without a set-id change.
  std::string expected = "(" + uid + " " + uid + " " + gid + " " + gid + " " + group + " " + shell("uname -r") + " " +
                         me + " " + gecos_name(me) +
                         " nil nil nil t (error A user id must be a number or a login name) (error A group id must be a number) error)";
  EXPECT_EQ(child_value("", form), expected);
}

TEST(UserInfo, SmallPrimitives) {
  ensure_lisp_world();
  // Only a count of exactly 1 selects the singular; 0 takes the plural.
  EXPECT_EQ(value_or_error("(list (ngettext \"a\" \"as\" 1) (ngettext \"a\" \"as\" 0) (ngettext \"a\" \"as\" 2))"),
            "(\"a\" \"as\" \"as\")");
  EXPECT_EQ(value_or_error("(ngettext \"a\" 1 1)"), "error (wrong-type-argument stringp 1)");
  EXPECT_EQ(value_or_error("(ngettext \"a\" \"b\" 'one)"), "error (wrong-type-argument integerp one)");
  EXPECT_EQ(value_or_error("(list (let ((case-fold-search t)) (char-equal 97 65))"
                           " (let ((case-fold-search nil)) (char-equal 97 65)) (char-equal 97 97))"),
            "(t nil t)");
  EXPECT_EQ(value_or_error("(char-equal 97 \"a\")"), "error (wrong-type-argument characterp \"a\")");
  // Both arguments are invalid here, and the error naming -1 shows that the first one is checked
  // first.
  EXPECT_EQ(value_or_error("(char-equal -1 \"a\")"), "error (wrong-type-argument characterp -1)");
  // propertize returns a new string even with no properties to add, and leaves its argument bare.
  // equal ignores text properties, so the copy still compares equal. The last nil says that the
  // property covers the whole string with no change inside it.
  EXPECT_EQ(value_or_error("(let* ((s \"ab\") (p (propertize s 'a 1 'b 2)))"
                           " (list (eq (propertize s) s) (equal p s) (text-properties-at 0 s)"
                           " (plist-get (text-properties-at 0 p) 'a) (plist-get (text-properties-at 1 p) 'b)"
                           " (next-single-property-change 0 'a p)))"),
            "(nil t nil 1 2 nil)");
  EXPECT_EQ(value_or_error("(propertize \"ab\" 'face)"), "error (wrong-number-of-arguments propertize 2)");
  EXPECT_EQ(value_or_error("(propertize 'ab 'face 1)"), "error (wrong-type-argument stringp ab)");
  EXPECT_EQ(value_or_error("(list (integerp (rerid-pid)) (= (rerid-pid) (rerid-pid)))"), "(t t)");
  EXPECT_EQ(value_or_error("(intern-soft \"outermost-restriction\")"), "nil");
}

// The order of the redirections matters: 2>&1 first points standard error at the captured output,
// and only then is standard output discarded. Swapped, both streams would be lost.
TEST(Message, BatchMessagesAreLinesOnStandardError) {
  // Standard output is thrown away: what is left is what went to standard error.
  std::string out = run_command(rerid_path() +
                                    " --batch --eval '(progn (message \"%d%%\" 5) (message nil) (message \"\")"
                                    " (message \"`%s'\\''\" (quote q)) (princ (rerid-pid)))' 2>&1 >/dev/null",
                                true)
                        .out;
  // Line by line: "5%" with the doubled percent reduced, an empty line each for nil and for "",
  // then the quoted q in curved quotes. The '\'' in the command is how a single quote gets into a
  // single-quoted shell word.
  EXPECT_EQ(out, "5%\n\n\n\u2018q\u2019\n");
  // The straight style of the batch run's locale-free terminal.
  std::string straight = run_command(rerid_path() +
                                         " --batch --eval '(progn (setq text-quoting-style (quote straight))"
                                         " (message \"`%s'\\''\" 1))' 2>&1 >/dev/null",
                                     true)
                             .out;
  EXPECT_EQ(straight, "'1'\n");
  // The process id is the child's own.
  run_result pid = run_command("sh -c 'echo $$; exec " + rerid_path() + " --batch --eval \"(princ (rerid-pid))\"'");
  // exec replaces the shell without changing its process id, so the id echoed by $$ must equal the
  // one the program reports. princ adds no newline, which leaves exactly the second id after the
  // first line break.
  size_t nl = pid.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(pid.out.substr(0, nl), pid.out.substr(nl + 1));
}

}  // namespace
