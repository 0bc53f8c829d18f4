// Case conversion from native code: every one-character string against
// python3's str.upper and str.lower under a case table filled from the
// Unicode property tables; unibyte buffer text; the byte-code operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "bc_assembler.h"
#include "buffer.h"
#include "casefiddle.h"
#include "character.h"
#include "chartab.h"
#include "editfns.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Runs strings, buffer text and single characters through the case primitives and checks the
// results against python3 or fixed rows. Each test works in a buffer of its own, which takes the
// case table the test installs with Fset_case_table. The python comparison turns both sides into
// lists of hex code points, so a mismatch is a plain string difference.
lisp_object fix(intmax_t n) { return make_fixnum(n); }

// The file name is built from the property name, as in uni-lowercase.ol. The general category is
// not fetched through here because its file, uni-category.ol, does not follow that pattern.
lisp_object table_of(const char *prop) {
  return generated_property_table(prop, ("uni-" + std::string(prop) + ".ol").c_str());
}

class Casefiddle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    for (const char *prop : {"lowercase", "uppercase", "titlecase", "special-uppercase", "special-lowercase", "special-titlecase"})
      table_of(prop);
  }
  void SetUp() override {
    // The serial gives every test a new buffer name, so a case table or unibyte flag set by one
    // test is not found in the next one's buffer.
    static int serial;
    Fset_buffer(Fget_buffer_create(build_string(("casefiddle-" + std::to_string(serial++)).c_str()), Qnil));
  }
};

// A case table whose maps are the `lowercase' and `uppercase' property tables.
lisp_object unicode_case_table() {
  lisp_object lower = table_of("lowercase"), upper = table_of("uppercase");
  lisp_object down = Fmake_char_table(Qcase_table, Qnil), up = Fmake_char_table(Qcase_table, Qnil);
  for (int c = 0; c <= MAX_UNICODE_CHAR; c++) {
    lisp_object l = get_unicode_property(lower, c), u = get_unicode_property(upper, c);
    // Only real changes are stored: 'A' gets a down entry of 0x61 but no up entry. Characters that
    // map to themselves stay nil.
    if (FIXNATP(l) && XFIXNUM(l) != c) char_table_set(down, c, l);
    if (FIXNATP(u) && XFIXNUM(u) != c) char_table_set(up, c, u);
  }
  // Every lower-case form needs an up-case entry, itself at least.
  for (int c = 0; c <= MAX_UNICODE_CHAR; c++) {
    lisp_object l = char_table_ref(down, c);
    // The up map is complete by now, so nil means that no differing upper-case form exists. U+1E9E
    // goes down to U+00DF, which has no single-character upper case, so U+00DF is entered as
    // itself.
    if (FIXNATP(l) && NILP(char_table_ref(up, int(XFIXNUM(l))))) char_table_set(up, int(XFIXNUM(l)), l);
  }
  // Extra slot 0 holds the up map. Slots 1 and 2 are left to be filled when the table is
  // installed.
  Fset_char_table_extra_slot(down, fix(0), up);
  return down;
}

std::vector<int> chars_of(lisp_object s) {
  std::vector<int> out;
  for (intptr_t i = 0; i < SCHARS(s); i++) out.push_back(int(XFIXNUM(Faref(s, fix(i)))));
  return out;
}

// Must match the script's h(): lower-case hex, unpadded, one space between code points, so "SS" is
// "53 53".
std::string hex(const std::vector<int> &cs) {
  std::ostringstream o;
  for (size_t i = 0; i < cs.size(); i++) o << (i ? " " : "") << std::hex << cs[i];
  return o.str();
}

// What python3 gives for the code points it assigns (not unassigned, not
// surrogates): "FROM-TO" for a run that no casing changes, "CP;UPPER;LOWER"
// (hex) for the others.
const char *const python_script =
    "import unicodedata, sys\n"
    "cat = unicodedata.category\n"
    "h = lambda s: ' '.join('%x' % ord(c) for c in s)\n"
    "out, run = [], None\n"
    "for cp in range(0x110000):\n"
    "    ch = chr(cp)\n"
    "    u, l, assigned = ch.upper(), ch.lower(), cat(ch) not in ('Cn', 'Cs')\n"
    "    if assigned and u == ch and l == ch:\n"
    "        run = cp if run is None else run\n"
    "        continue\n"
    "    if run is not None: out.append('%x-%x' % (run, cp - 1)); run = None\n"
    "    if assigned: out.append('%x;%s;%s' % (cp, h(u), h(l)))\n"
    "if run is not None: out.append('%x-%x' % (run, 0x10ffff))\n"
    "sys.stdout.write('\\n'.join(out) + '\\n')\n";

TEST_F(Casefiddle, OneCharacterStringsAgreeWithPython) {
  char path[] = "/tmp/casefiddle-XXXXXX.py";
  // The 3 is the length of ".py", which mkstemps must leave in place after the Xs.
  int fd = mkstemps(path, 3);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, python_script, strlen(python_script)), ssize_t(strlen(python_script)));
  close(fd);
  run_result py = run_command(std::string("python3 ") + path, true);
  unlink(path);
  ASSERT_EQ(py.status, 0);
  Fset_case_table(unicode_case_table());
  lisp_object category = generated_property_table("general-category", "uni-category.ol");
  ASSERT_TRUE(CHAR_TABLE_P(category));
  lisp_object unassigned = symbol_named("Cn");

  // Where the tables this system ships require another result than
  // python's: CP -> (upper, lower) as this system gives them.
  const std::map<int, std::pair<std::string, std::string>> differences = {};
  std::map<int, std::pair<std::string, std::string>> seen;
  std::istringstream lines(py.out);
  std::string line;
  int compared = 0;
  auto compare = [&](int cp, const std::string &want_up, const std::string &want_down) {
    lisp_object c = get_unicode_property(category, cp);
    // Python may know a newer or older Unicode than these tables, so only code points assigned on
    // both sides are compared.
    if (EQ(c, unassigned) || NILP(c)) return;
    lisp_object one[] = {fix(cp)};
    // A string is converted rather than a character because the result may be longer than the
    // input: U+00DF goes up to "53 53".
    lisp_object s = Fstring(1, one);
    std::string up = hex(chars_of(Fupcase(s))), down = hex(chars_of(Fdowncase(s)));
    compared++;
    if (up != want_up || down != want_down) seen[cp] = {up, down};
  };
  while (std::getline(lines, line)) {
    size_t a = line.find(';'), dash = line.find('-');
    // A line without a semicolon is a run: "0-40" expects 0 to 0x40 to come back unchanged.
    // "41;41;61" has its semicolons at 2 and 5, which gives code point 0x41, upper "41" and lower
    // "61".
    if (a == std::string::npos) {
      int from = int(std::stoul(line.substr(0, dash), nullptr, 16)), to = int(std::stoul(line.substr(dash + 1), nullptr, 16));
      for (int cp = from; cp <= to; cp++) compare(cp, hex({cp}), hex({cp}));
    } else {
      size_t b = line.find(';', a + 1);
      compare(int(std::stoul(line.substr(0, a), nullptr, 16)), line.substr(a + 1, b - a - 1), line.substr(b + 1));
    }
  }
  // Guards against a pass with little or nothing compared, as when the output is cut short or the
  // category table skips nearly everything.
  EXPECT_GT(compared, 100000);
  for (auto &[cp, got] : seen) {
    auto it = differences.find(cp);
    EXPECT_TRUE(it != differences.end() && it->second == got)
        << std::hex << cp << ": upcase " << got.first << ", downcase " << got.second;
  }
  // The reverse check: a listed difference that no longer occurs fails too, so the list cannot go
  // stale.
  for (auto &[cp, want] : differences) EXPECT_TRUE(seen.count(cp)) << std::hex << cp << " now agrees";
}

TEST_F(Casefiddle, UnibyteBufferText) {
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // \xe9 escape. Five characters are five bytes here, at positions 1 to 6.
  insert_1_both("i\xe9" "b I", 5, 5, false, true, false);
  // A table sending i and I out of the byte range, and the Latin-1 letters
  // to each other: raw bytes keep their values, ASCII goes by Unicode.
  lisp_object down = Fcopy_sequence(Fstandard_case_table());
  // Both maps are copied so that the changes below do not reach the standard table.
  lisp_object up = Fcopy_sequence(Fchar_table_extra_slot(down, fix(0)));
  // The copied slots 1 and 2 still describe the standard mapping, so they are cleared before the
  // maps change.
  Fset_char_table_extra_slot(down, fix(1), Qnil);
  Fset_char_table_extra_slot(down, fix(2), Qnil);
  char_table_set(down, 'I', fix(0x131));
  char_table_set(down, 0xc9, fix(0xe9));
  char_table_set(up, 'i', fix(0x130));
  char_table_set(up, 0x131, fix('I'));
  char_table_set(up, 0xe9, fix(0xc9));
  Fset_char_table_extra_slot(down, fix(0), up);
  Fset_case_table(down);
  struct row {
    casing_action action;
    const char *want;
  } rows[] = {
      {CASING_UP, "I\xe9" "B I"},
      {CASING_DOWN, "i\xe9" "b i"},
      {CASING_CAPITALIZE, "I\xe9" "b I"},
  };
  // The rows share one text and each starts from the previous result, so their order matters. In
  // the last, 'b' stays small after the raw byte, which therefore does not begin a new word.
  for (const row &r : rows) {
    EXPECT_EQ(casify_region(r.action, fix(1), fix(6)), 6);
    lisp_object text = Fbuffer_string();
    EXPECT_EQ(std::string(SSDATA(text), SBYTES(text)), r.want);
  }
  // A unibyte buffer's character below 256 is a byte too.
  EXPECT_EQ(XFIXNUM(Fupcase(fix(0xe9))), 0xe9);
  EXPECT_EQ(XFIXNUM(Fupcase(fix('i'))), 'I');
  // The control modifier is set aside for the conversion and is still there in the result.
  EXPECT_EQ(XFIXNUM(Fdowncase(fix('I' | CHAR_CTL))), 'i' | CHAR_CTL);
}

TEST_F(Casefiddle, ByteCodeReachesThePrimitives) {
  lisp_object one_arg = bc_arity(1, 1);
  lisp_object up = bc_function(one_arg, "stack-ref 0\nupcase\nreturn");
  lisp_object down = bc_function(one_arg, "stack-ref 0\ndowncase\nreturn");
  auto call1f = [](lisp_object f, lisp_object a) {
    // The count passed to Ffuncall includes the function itself, hence 2 for one argument.
    lisp_object args[] = {f, a};
    return Ffuncall(2, args);
  };
  EXPECT_EQ(repr(call1f(up, build_string("abc"))), "\"ABC\"");
  EXPECT_EQ(XFIXNUM(call1f(up, fix('q'))), 'Q');
  EXPECT_EQ(repr(call1f(down, build_string("ABC"))), "\"abc\"");
  EXPECT_TRUE(signals_matching([&] { call1f(down, Qnil); }, "wrong-type-argument char-or-string-p"));
  // Through the function cell.
  lisp_object saved = Fsymbol_function(Qdowncase);
  // With downcase redefined as identity, the same byte-code returns "ABC" unchanged, which shows
  // that the operation calls whatever the symbol holds. The definition is global, so it is put
  // back afterwards.
  Ffset(Qdowncase, symbol_named("identity"));
  EXPECT_EQ(repr(call1f(down, build_string("ABC"))), "\"ABC\"");
  Ffset(Qdowncase, saved);
}

}  // namespace
