// Charsets from native code: the records a definition makes, the table's
// growth, the work area's bounds, the map log, the text queries on unibyte
// buffers, the restricted char-table walk, start-up without map files, and
// the generated maps checked against the C library's converters.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "charset.h"
#include "chartab.h"
#include "character.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Charsets a test defines stay registered for the rest of the process, so the tests use names of
// their own and must tolerate tables that earlier tests have filled.
class Charset : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

// Builds the eight-slot code-space vector: a lower and an upper bound for each byte position,
// lowest byte first. Unused positions stay 0, so {33, 126} becomes [33 126 0 0 0 0 0 0] and the
// definition takes it as one-dimensional. BYTES may hold at most eight numbers.
lisp_object space(std::initializer_list<int> bytes) {
  lisp_object v = make_vector(8, make_fixnum(0));
  int i = 0;
  for (int b : bytes) ASET(v, i++, make_fixnum(b));
  return v;
}

// Defines NAME with the code space and attributes given by position.
struct definition {
  // Every slot starts as nil, which stands for an attribute that is not given.
  lisp_object args[17];
  explicit definition(const char *name, lisp_object code_space) {
    for (lisp_object &a : args) a = Qnil;
    args[0] = intern(name);
    args[2] = code_space;
  }
  // Returns the object itself so that calls chain on a temporary, which lives until the end of the
  // full expression and so past the final define().
  definition &set(int slot, lisp_object v) {
    args[slot] = v;
    return *this;
  }
  // Finds the new record again through its name. The pointer leads into the charset table, which a
  // later definition may move, so keep the id and not the pointer across definitions.
  charset *define() {
    Fdefine_charset_internal(17, args);
    return check_charset_get_charset(args[0]);
  }
};
// Positions in args of the attributes set below; they have to match the argument order of
// Fdefine_charset_internal.
constexpr int MIN_CODE = 3, ISO_FINAL = 5, VOMB_ID = 7, OFFSET = 11, MAP = 12;

// A code-space table: what the definition makes of each space.
TEST_F(Charset, CodeSpacesGiveTheirRecords) {
  struct row {
    std::initializer_list<int> space;
    lisp_object min_code;
    int dimension;
    bool linear, compact, chars_96;
    // The invalid code is 0 where the space leaves 0 free, else one past the largest code, as
    // 0x10000 after 0xFFFF. The index offset is the place of min_code in the whole space: with 94
    // codes to a row, 0x2221 gives (0x22 - 0x21) * 94 + 0 = 94.
    uint32_t min, max, invalid, index_offset;
  } rows[] = {
      {{0, 255, 0, 255}, Qnil, 2, true, true, false, 0, 0xFFFF, 0x10000, 0},
      {{33, 126, 33, 126}, Qnil, 2, false, true, false, 0x2121, 0x7E7E, 0, 0},
      {{33, 126, 33, 126}, make_fixnum(0x2221), 2, false, true, false, 0x2221, 0x7E7E, 0, 94},
      {{32, 127}, Qnil, 1, true, true, true, 0x20, 0x7F, 0, 0},
      {{0, 255, 0, 255, 0, 1}, Qnil, 3, true, false, false, 0, 0x1FFFF, 0x20000, 0},
      {{0x40, 0xFE, 0xA1, 0xFE}, Qnil, 2, false, true, false, 0xA140, 0xFEFE, 0, 0},
  };
  int n = 0;
  for (const row &r : rows) {
    std::string name = "ct-space-" + std::to_string(n++);
    // The offset puts the characters above Unicode; the widest row, with 0x20000 codes, still ends
    // at 0x21FFFF, below the largest character.
    charset *cs = definition(name.c_str(), space(r.space)).set(MIN_CODE, r.min_code).set(OFFSET, make_fixnum(0x200000)).define();
    SCOPED_TRACE(name);
    EXPECT_EQ(cs->dimension, r.dimension);
    EXPECT_EQ(cs->code_linear_p, r.linear);
    EXPECT_EQ(cs->code_space_mask == nullptr, r.linear);
    EXPECT_EQ(cs->compact_codes_p, r.compact);
    EXPECT_EQ(cs->iso_chars_96, r.chars_96);
    EXPECT_EQ(cs->min_code, r.min);
    EXPECT_EQ(cs->max_code, r.max);
    EXPECT_EQ(cs->invalid_code, r.invalid);
    EXPECT_EQ(cs->char_index_offset, r.index_offset);
    // Indices count from min_code and not from the corner of the space, so this is 0 even in the
    // row whose offset is 94.
    EXPECT_EQ(code_point_to_index(cs, cs->min_code), 0);
    EXPECT_EQ(index_to_code_point(cs, uint32_t(code_point_to_index(cs, cs->max_code))), cs->max_code);
  }
  charset *cs = check_charset_get_charset(intern("ct-space-1"));
  // Row 0x21 holds indices 0 to 93. 0x217F is a hole because its low byte is past 126, and index
  // 95 is the second code of row 0x22.
  EXPECT_EQ(code_point_to_index(cs, 0x2221), 94);
  EXPECT_EQ(code_point_to_index(cs, 0x217F), -1);
  EXPECT_EQ(index_to_code_point(cs, 95), 0x2222u);
}

TEST_F(Charset, LegacyIdsAndDesignationsReachTheirTables) {
  charset *one = definition("ct-vomb-81", space({33, 126})).set(OFFSET, make_fixnum(0x200000)).set(VOMB_ID, make_fixnum(0x81)).define();
  // The table is indexed by the legacy id and holds the charset's own id. The byte counts differ
  // by more than the dimension: one dimension at 0x81 takes 2 bytes, two dimensions at 0xA0 take
  // 4.
  EXPECT_EQ(rerid_vomb_charset[0x81], one->id);
  EXPECT_EQ(rerid_vomb_bytes[0x81], 2);
  charset *two = definition("ct-vomb-a0", space({33, 126, 33, 126})).set(OFFSET, make_fixnum(0x210000)).set(VOMB_ID, make_fixnum(0xA0)).define();
  EXPECT_EQ(rerid_vomb_bytes[0xA0], 4);
  EXPECT_EQ(rerid_vomb_bytes[0x9A], 3);  // the fixed entries stay
  // A new id goes to the end of the list, so the walk stops at the last cons. The list cannot be
  // empty here, since two charsets with legacy ids have just been defined.
  lisp_object tail = Volvex_vomb_charset_list;
  while (CONSP(XCDR(tail))) tail = XCDR(tail);
  EXPECT_EQ(XFIXNUM(XCAR(tail)), two->id);
  // The well-known designations.
  struct {
    const char *name;
    std::initializer_list<int> space;
    int final;
    int *well_known;
  } rows[] = {{"ct-roman", {33, 126}, 'J', &charset_jisx0201_roman},
              {"ct-old", {33, 126, 33, 126}, '@', &charset_jisx0208_1978},
              {"ct-new", {33, 126, 33, 126}, 'B', &charset_jisx0208},
              {"ct-korean", {33, 126, 33, 126}, 'C', &charset_ksc5601}};
  for (auto &r : rows) {
    // Each variable stays -1 until a charset with its dimension and final character is defined.
    // The check therefore holds only while nothing earlier in the process has defined such a
    // charset.
    EXPECT_EQ(*r.well_known, -1) << r.name;
    charset *cs = definition(r.name, space(r.space)).set(OFFSET, make_fixnum(0x220000)).set(ISO_FINAL, make_fixnum(r.final)).define();
    EXPECT_EQ(*r.well_known, cs->id) << r.name;
    // Indexed by dimension less one, then by character-set size, then by final character. These
    // four spaces all run from 33 to 126, and the middle index for them is 0.
    EXPECT_EQ(iso_charset_table[cs->dimension - 1][0][r.final], cs->id);
  }
}

TEST_F(Charset, FailedDefinitionsRegisterNothing) {
  // A snapshot of the shared state. A definition has to check all its arguments before it changes
  // any of this, or an error would leave a half-registered charset behind.
  int used = charset_table_used, tick = charset_ordered_list_tick;
  lisp_object list = Vcharset_list, iso = Viso_2022_charset_list;
  // 47 is one below '0' and 128 is one past the seven-bit range, so the two values probe both ends
  // of the final characters allowed.
  for (int final : {47, 128})
    EXPECT_TRUE(signals_matching(
        [&] { definition("ct-bad", space({33, 126})).set(OFFSET, make_fixnum(0x200000)).set(ISO_FINAL, make_fixnum(final)).define(); },
        "iso-final-char"));
  // The last code, 255, would map to 0x3FFF01 + 255 = 0x400000, which is 4194304 and one past the
  // largest character.
  EXPECT_TRUE(signals_matching([&] { definition("ct-bad", space({0, 255})).set(OFFSET, make_fixnum(0x3FFF01)).define(); },
                               "Unsupported max char: 4194304"));
  // Four full bytes use every 32-bit value: 0 is taken and nothing lies beyond 0xFFFFFFFF, so no
  // invalid code can be derived.
  EXPECT_TRUE(signals_matching([&] { definition("ct-bad", space({0, 255, 0, 255, 0, 255, 0, 255})).define(); },
                               "invalid-code must be specified"));
  EXPECT_EQ(charset_table_used, used);
  EXPECT_EQ(charset_ordered_list_tick, tick);
  EXPECT_TRUE(EQ(Vcharset_list, list));
  EXPECT_TRUE(EQ(Viso_2022_charset_list, iso));
  EXPECT_TRUE(NILP(Fcharsetp(intern("ct-bad"))));
}

// Past the 180 static records the table moves; the records already made
// keep their content and their names find them.
TEST_F(Charset, TableGrowsKeepingItsRecords) {
  charset *first = definition("ct-grow-0", space({33, 126, 33, 126})).set(OFFSET, make_fixnum(0x200000)).define();
  // The id is copied now because the pointer may no longer lead to the record once the table has
  // moved.
  int first_id = first->id;
  // These definitions exceed the static records by themselves, so the table has to grow however
  // many charsets existed before.
  for (int i = 1; i < 200; i++) {
    std::string name = "ct-grow-" + std::to_string(i);
    // Each charset gets its own offset, so decoding its first code tells which record was reached:
    // number 199 gives 0x200000 + 199.
    definition(name.c_str(), space({33, 126, 33, 126})).set(OFFSET, make_fixnum(0x200000 + i)).define();
  }
  EXPECT_GT(charset_table_size, CHARSET_TABLE_INIT_SIZE);
  charset *again = check_charset_get_charset(intern("ct-grow-0"));
  EXPECT_EQ(again->id, first_id);
  EXPECT_EQ(DECODE_CHAR(again, 0x2221), 0x200000 + 94);
  EXPECT_EQ(DECODE_CHAR(check_charset_get_charset(intern("ct-grow-199")), 0x2121), 0x200000 + 199);
  // A record made at start-up, long before the move, has to survive it too.
  EXPECT_EQ(DECODE_CHAR(CHARSET_FROM_ID(charset_eight_bit), 0x80), 0x3FFF80);
  garbage_collect();  // every record's attributes are still marked
  EXPECT_TRUE(EQ(CHARSET_NAME(check_charset_get_charset(intern("ct-grow-150"))), intern("ct-grow-150")));
}

// The log hook is a plain function pointer and cannot capture anything, so the message passes
// through this variable.
std::string logged;
void capture_log(const char *format, lisp_object arg, lisp_object) { logged = std::string(format) + " " + repr(arg); }

TEST_F(Charset, OddMapVectorIsLoggedAndLoadsNothing) {
  auto saved = add_to_log_function;
  add_to_log_function = capture_log;
  // One full pair, 0x21 to 0x3042, and then a code without its character.
  lisp_object map = Fvector(3, std::vector<lisp_object>{make_fixnum(0x21), make_fixnum(0x3042), make_fixnum(0x22)}.data());
  charset *cs = definition("ct-odd", space({33, 126})).set(MAP, map).define();
  // Put back before the checks, so later tests log as usual. The message is examined before
  // anything is decoded, which means the definition itself has to process the map vector.
  add_to_log_function = saved;
  EXPECT_NE(logged.find("Failure in loading charset map"), std::string::npos) << logged;
  EXPECT_NE(logged.find("[33 12354 34]"), std::string::npos) << logged;
  // Even the complete first pair is dropped: a vector of odd length is refused as a whole.
  EXPECT_EQ(DECODE_CHAR(cs, 0x21), -1);
}

TEST_F(Charset, CharCharsetFallbacksAndLists) {
  uint32_t code = 0;
  EXPECT_EQ(char_charset(0x3042, Qnil, &code)->id, charset_unicode);
  // 0x3FFF7F and 0x3FFF80 are neighbours on either side of the point where the raw bytes begin. A
  // null code pointer is accepted when the caller wants the charset alone.
  EXPECT_EQ(char_charset(0x3FFF7F, Qnil, nullptr)->id, charset_rerid);
  EXPECT_EQ(char_charset(0x3FFF80, Qnil, nullptr)->id, charset_eight_bit);
  // A marker value: when no charset in the list has the character, the result is null and the code
  // must be left as it was.
  code = 7;
  lisp_object ascii_only = list1(make_fixnum(charset_ascii));
  EXPECT_EQ(char_charset(0x3042, ascii_only, &code), nullptr);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(char_charset('A', ascii_only, &code)->id, charset_ascii);
  EXPECT_EQ(code, uint32_t('A'));
}

TEST_F(Charset, TextQueriesOnUnibyteText) {
  Fset_buffer(Fget_buffer_create(build_string(" ct-unibyte"), Qnil));
  // Cleared before the insertion, so that 0xE9 goes in as one raw byte and the two characters
  // occupy positions 1 to 3.
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  EXPECT_EQ(repr(Ffind_charset_region(make_fixnum(1), make_fixnum(1), Qnil)), "nil");
  insert("A\xE9", 2);
  EXPECT_EQ(repr(Ffind_charset_region(make_fixnum(1), make_fixnum(3), Qnil)), "(ascii eight-bit)");
  EXPECT_EQ(repr(Ffind_charset_region(make_fixnum(1), make_fixnum(2), Qnil)), "(ascii)");
  // The answer is 0 for unibyte or pure ASCII text, 1 when the multibyte characters fit in
  // Latin-1, as U+00E9 does, and 2 for characters beyond it, such as U+03B1.
  struct {
    lisp_object string;
    int expected;
  } rows[] = {{make_unibyte_string("a\xE9", 2), 0},
              {build_string("abc"), 0},
              {make_multibyte_string("a\xC3\xA9", 2, 3), 1},
              {make_multibyte_string("\xCE\xB1", 1, 2), 2}};
  for (auto &r : rows) EXPECT_EQ(string_xstring_p(r.string), r.expected) << repr(r.string);
}

std::vector<std::pair<int, int>> runs;
// The key is a cons here even for a single character, as in (0x4E00 . 0x4E00), so both ends can be
// read without a type test.
void collect_run(lisp_object, lisp_object range) {
  runs.emplace_back(int(XFIXNUM(XCAR(range))), int(XFIXNUM(XCDR(range))));
}

TEST_F(Charset, RestrictedWalkOfAnEncoderTable) {
  lisp_object table = Fmake_char_table(Qnil, Qnil);
  char_table_set_range(table, 0x3040, 0x3045, make_fixnum(1));
  char_table_set(table, 0x4E00, make_fixnum(2));
  // Offset 0 over the full two-byte space makes each code equal to its character, so the bounds
  // given below read as characters.
  charset *cs = definition("ct-walk", space({0, 255, 0, 255})).set(OFFSET, make_fixnum(0)).define();
  runs.clear();
  // Without a charset the whole table is walked and the zero bounds do not limit it.
  map_char_table_for_charset(collect_run, Qnil, table, Qnil, nullptr, 0, 0);
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0x3040, 0x3045}, {0x4E00, 0x4E00}}));
  runs.clear();
  // The bounds are code points of the charset, both inclusive, and they cut the stored run
  // 0x3040..0x3045 down to two characters.
  map_char_table_for_charset(collect_run, Qnil, table, Qnil, cs, 0x3042, 0x3043);
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0x3042, 0x3043}}));
  // A uniform top slot holds no sub-table: it is no part of any run.
  lisp_object uniform = Fmake_char_table(Qnil, Qnil);
  // This range is exactly one block of 65536, so the value goes into the top slot itself. The next
  // character, in the following block, has the same value, and the run must still begin at
  // 0x20000.
  Fset_char_table_range(uniform, Fcons(make_fixnum(0x10000), make_fixnum(0x1FFFF)), make_fixnum(1));
  char_table_set(uniform, 0x20000, make_fixnum(1));
  runs.clear();
  map_char_table_for_charset(collect_run, Qnil, uniform, Qnil, nullptr, 0, 0);
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0x20000, 0x20000}}));
}

TEST_F(Charset, StartUpWithoutMapsStopsBeforeLisp) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/ct-data-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The variable is set for the child process alone. The directory exists but is empty, so the
  // search fails at its charsets subdirectory.
  run_result r = run_command(std::string("OLVEXDATA=") + dir + " " + RERID_BUILD_DIR + "/rerid --batch --eval '(princ \"lisp ran\")'");
  rmdir(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(std::string("Error: ") + dir + "/charsets: No such file or directory\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("without the character map files.\nThe OLVEXDATA environment variable is set.  Maybe it has "
                       "the wrong value?\nPlease check your installation!\n"),
            std::string::npos)
      << r.out;
  // The exit comes before the command line is acted on, so the --eval form leaves no output.
  EXPECT_EQ(r.out.find("lisp ran"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The generated maps against iconv: every code point of each charset's code
// space decodes to what the source encoding's bytes convert to (or to
// nothing when they convert to nothing), and each character encodes back to
// the first code point that has it.

// The C library has no plain JIS X 0201: its roman half is designated in
// ISO-2022-JP, its katakana half is EUC-JP's single-shifted codes.
enum class form { single, euc_g1, euc_g3, double_raw, jis_roman, jis_kana };
// Ties a charset to the iconv encoding that contains it and to the way its code points are written
// as bytes there.
struct source {
  const char *charset, *encoding;
  form how;
};
// An encoding may serve several charsets, as EUC-JP does, and the form then picks out the right
// part. A new row needs at least 63 characters to pass the count at the end of the comparison.
const source sources[] = {
    {"jisx0208", "EUC-JP", form::euc_g1}, {"jisx0212", "EUC-JP", form::euc_g3}, {"jisx0201-roman", "ISO-2022-JP", form::jis_roman},
    {"jisx0201-katakana", "EUC-JP", form::jis_kana},
    {"ksc5601", "EUC-KR", form::euc_g1},  {"gb2312", "EUC-CN", form::euc_g1},   {"big5", "BIG5", form::double_raw},
    {"iso-8859-2", "ISO-8859-2", form::single}, {"iso-8859-3", "ISO-8859-3", form::single},
    {"iso-8859-4", "ISO-8859-4", form::single}, {"iso-8859-5", "ISO-8859-5", form::single},
    {"iso-8859-6", "ISO-8859-6", form::single}, {"iso-8859-7", "ISO-8859-7", form::single},
    {"iso-8859-8", "ISO-8859-8", form::single}, {"iso-8859-9", "ISO-8859-9", form::single},
    {"iso-8859-10", "ISO-8859-10", form::single}, {"iso-8859-11", "ISO-8859-11", form::single},
    {"iso-8859-13", "ISO-8859-13", form::single}, {"iso-8859-14", "ISO-8859-14", form::single},
    {"iso-8859-15", "ISO-8859-15", form::single}, {"iso-8859-16", "ISO-8859-16", form::single},
    {"koi8-r", "KOI8-R", form::single},   {"windows-1250", "CP1250", form::single},
    {"windows-1251", "CP1251", form::single}, {"windows-1252", "CP1252", form::single},
    {"windows-1253", "CP1253", form::single}, {"windows-1254", "CP1254", form::single},
    {"windows-1255", "CP1255", form::single}, {"windows-1256", "CP1256", form::single},
    {"windows-1257", "CP1257", form::single}, {"windows-1258", "CP1258", form::single},
};

// Turns a code point into the bytes iconv expects. For jisx0208, 0x2422 becomes A4 A2 in EUC-JP,
// with the top bit set in both bytes. The third set is prefixed by 0x8F and the katakana by 0x8E.
std::vector<unsigned char> source_bytes(form how, uint32_t code) {
  switch (how) {
    case form::single: return {(unsigned char)code};
    case form::euc_g1: return {(unsigned char)((code >> 8) | 0x80), (unsigned char)((code & 0xFF) | 0x80)};
    case form::euc_g3: return {0x8F, (unsigned char)((code >> 8) | 0x80), (unsigned char)((code & 0xFF) | 0x80)};
    case form::double_raw: return {(unsigned char)(code >> 8), (unsigned char)code};
    case form::jis_roman: return {0x1B, '(', 'J', (unsigned char)code};
    case form::jis_kana: return {0x8E, (unsigned char)(code | 0x80)};
  }
  return {};
}

// The one character CD makes of all of BYTES, or -1.
int iconv_char(iconv_t cd, std::vector<unsigned char> bytes) {
  // Returns the converter to its initial state, since a previous call may have left an escape
  // sequence in force or failed halfway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *in = reinterpret_cast<char *>(bytes.data());
  size_t in_left = bytes.size();
  // Room for more than one character, so that bytes converting to two are recognised by their
  // length and not cut short.
  uint32_t out[4];
  char *outp = reinterpret_cast<char *>(out);
  size_t out_left = sizeof out;
  if (iconv(cd, &in, &in_left, &outp, &out_left) == size_t(-1) || in_left != 0) return -1;
  // Some converters hold back a base letter in case a combining mark follows, as those for CP1255
  // and CP1258 may do. This call makes them write it out.
  if (iconv(cd, nullptr, nullptr, &outp, &out_left) == size_t(-1)) return -1;
  // UTF-32LE writes no byte order mark, so one character is exactly 4 bytes.
  return sizeof out - out_left == 4 ? int(out[0]) : -1;
}

// The code point of the character C that CD encodes in the form HOW, or
// 0xFFFFFFFF when CD cannot.
uint32_t iconv_code(iconv_t cd, form how, int c) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  uint32_t u = uint32_t(c);
  char *in = reinterpret_cast<char *>(&u);
  size_t in_left = sizeof u;
  unsigned char out[16];
  char *outp = reinterpret_cast<char *>(out);
  size_t out_left = sizeof out;
  if (iconv(cd, &in, &in_left, &outp, &out_left) == size_t(-1) ||
      iconv(cd, nullptr, nullptr, &outp, &out_left) == size_t(-1))
    return 0xFFFFFFFF;
  std::vector<unsigned char> b(out, out + (sizeof out - out_left));
  switch (how) {
    case form::single: return b.size() == 1 ? b[0] : 0xFFFFFFFF;
    // Subtracting 0x8080 clears the top bit of both bytes: 0xA4A2 becomes 0x2422.
    case form::euc_g1: return b.size() == 2 ? ((b[0] << 8) | b[1]) - 0x8080 : 0xFFFFFFFF;
    case form::euc_g3: return b.size() == 3 && b[0] == 0x8F ? ((b[1] << 8) | b[2]) - 0x8080 : 0xFFFFFFFF;
    case form::double_raw: return b.size() == 2 ? (b[0] << 8) | b[1] : 0xFFFFFFFF;
    case form::jis_roman:  // ESC ( J, the byte, then ESC ( B back to ASCII
      // A yen sign comes out as ESC ( J 5C ESC ( B, so the code is the fourth byte. A character
      // the converter writes as plain ASCII, such as a letter, needs no escape and is a single
      // byte.
      return b.size() >= 4 && b[0] == 0x1B ? b[3] : b.size() == 1 ? b[0] : 0xFFFFFFFF;
    case form::jis_kana: return b.size() == 2 && b[0] == 0x8E ? b[1] & 0x7F : 0xFFFFFFFF;
  }
  return 0xFFFFFFFF;
}

// Points the load path at the sources and the map path at the build tree, then loads the files in
// order. Both paths stay changed for the rest of the process.
void load_shipped_charsets() {
  Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  for (const char *file : {"macroexp", "base", "charsets"}) Fload(build_string(file), Qnil, Qt, Qnil, Qnil);
}

TEST_F(Charset, GeneratedMapsAgreeWithIconv) {
  // The second call runs only if the assertion fails, to show the error in the message.
  ASSERT_TRUE(NILP(error_from(load_shipped_charsets))) << repr(error_from(load_shipped_charsets));
  for (const source &s : sources) {
    SCOPED_TRACE(s.charset);
    iconv_t cd = iconv_open("UTF-32LE", s.encoding);
    ASSERT_NE(cd, iconv_t(-1)) << s.encoding;
    iconv_t back_cd = iconv_open(s.encoding, "UTF-32LE");
    ASSERT_NE(back_cd, iconv_t(-1)) << s.encoding;
    charset *cs = check_charset_get_charset(intern(s.charset));
    std::vector<std::pair<uint32_t, int>> decoded;
    int mismatches = 0;
    // The loop needs max_code below 0xFFFFFFFF to end, which holds for these charsets of one or
    // two bytes.
    for (uint32_t code = cs->min_code; code <= cs->max_code; code++) {
      // Skips the holes between rows, such as 0x217F in a space of 33 to 126.
      if (code_point_to_index(cs, code) < 0) continue;
      int want = iconv_char(cd, source_bytes(s.how, code));
      int got = DECODE_CHAR(cs, code);
      // Only the first few differences are printed; those already reported have failed the test,
      // so the rest add nothing.
      if (got != want && mismatches++ < 5) ADD_FAILURE() << std::hex << "code 0x" << code << ": 0x" << got << ", iconv 0x" << want;
      // Collects what iconv decoded, so the encoding check does not depend on the table being
      // right.
      if (want >= 0) decoded.emplace_back(code, want);
    }
    // A character of several codes encodes as the C library encodes it.
    for (auto [code, c] : decoded) {
      uint32_t back = ENCODE_CHAR(cs, c), want = iconv_code(back_cd, s.how, c);
      if (back != want && mismatches++ < 10)
        ADD_FAILURE() << std::hex << "char 0x" << c << " of 0x" << code << " encodes to 0x" << back << ", iconv 0x" << want;
    }
    int chars = int(decoded.size());
    // The katakana codes 0x21 to 0x5F make 63 characters. Without this bound, an empty decoding on
    // both sides would pass.
    EXPECT_GE(chars, 63);  // the map was there at all: the katakana are the fewest
    iconv_close(cd);
    iconv_close(back_cd);
  }
}

}  // namespace
