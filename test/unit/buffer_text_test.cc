// Buffer text as Lisp and native callers see it: gap motion across multibyte
// text, inserting characters and strings in both text forms, deleting with
// clipping, point and narrowing, the characters around point, and the
// consistency checker that runs after each step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

lisp_object fix(intmax_t n) { return make_fixnum(n); }
lisp_object str(const char *s) { return build_string(s); }
std::string bytes_of(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }

class BufferText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    static int serial;
    std::string name = "text-" + std::to_string(serial++);
    buf = Fget_buffer_create(build_string(name.c_str()), Qnil);
    Fset_buffer(buf);
  }
  void TearDown() override {
    EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);
    Vquit_flag = Qnil;
  }
  static void set_unibyte() { BVAR(current_buffer, enable_multibyte_characters) = Qnil; }
  // The whole text, read byte by byte across the gap.
  static std::string text() {
    std::string s;
    for (intptr_t p = BEG_BYTE; p < Z_BYTE; p++) s += char(FETCH_BYTE(p));
    return s;
  }
  static lisp_object insert_lisp(std::initializer_list<lisp_object> args) { return call_many(Finsert, args); }
  static void check() { ASSERT_EQ(buffer_text_fault(current_buffer), nullptr); }
  lisp_object buf;
};

// "aé€𝄞" with every width of character from 1 to 4 bytes, then ASCII.
const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" "bc";
const intptr_t mixed_chars = 6;

TEST_F(BufferText, GapMotionAcrossMultibyteTextKeepsTheText) {
  insert_from_string(str(mixed.c_str()), 0, 0, mixed_chars, intptr_t(mixed.size()), false);
  EXPECT_EQ(Z, BEG + mixed_chars);
  EXPECT_EQ(Z_BYTE, BEG_BYTE + intptr_t(mixed.size()));
  // Every character boundary, forwards and backwards.
  const intptr_t bytepos[] = {1, 2, 4, 7, 11, 12, 13};
  for (int round = 0; round < 2; round++) {
    for (int k = 0; k <= mixed_chars; k++) {
      int i = round ? mixed_chars - k : k;
      move_gap_both(BEG + i, bytepos[i]);
      EXPECT_EQ(GPT, BEG + i);
      EXPECT_EQ(text(), mixed);
      EXPECT_EQ(bytes_of(Fbuffer_string()), mixed);
      check();
    }
  }
  // Growing the gap while it is inside the text keeps both sides.
  move_gap_both(3, 4);
  make_gap(70000);
  EXPECT_EQ(text(), mixed);
  check();
}

TEST_F(BufferText, CharactersAndStringsConvertToTheBufferForm) {
  struct row {
    bool multibyte_buffer;
    lisp_object arg;
    std::string expected;
  };
  const row rows[] = {
      {true, fix(233), "\xC3\xA9"},
      {false, fix(233), "\xE9"},
      {true, make_unibyte_string("\xE9", 1), "\xC1\xA9"},  // raw byte 0xE9
      {false, str("\xC3\xA9"), "\xE9"},
      {false, str("\xCE\xB1"), "\xB1"},  // alpha keeps its low byte
      {false, fix(0x3FFFE9), "\xE9"},    // a raw-byte character is its byte
      {true, str("x\xCE\xB1y"), "x\xCE\xB1y"},
  };
  for (const row &r : rows) {
    SetUp();
    if (!r.multibyte_buffer) set_unibyte();
    insert_lisp({r.arg});
    EXPECT_EQ(text(), r.expected);
    check();
  }
  SetUp();
  insert_lisp({str("a"), fix('b'), str("c")});
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(PT, 4);
  // Arguments before a bad one stay inserted.
  EXPECT_TRUE(signals_matching([] { insert_lisp({str("de"), Qt}); }, "wrong-type-argument char-or-string-p t"));
  EXPECT_EQ(text(), "abcde");
  insert_from_string(empty_multibyte_string, 0, 0, 0, 0, false);
  insert("", 0);
  EXPECT_EQ(Z, 6);
}

TEST_F(BufferText, InsertedRawByteReadsBackAsItsCharacter) {
  insert_lisp({make_unibyte_string("\xE9", 1)});
  EXPECT_EQ(Fchar_after(fix(1)), fix(0x3FFFE9));
  EXPECT_EQ(Z_BYTE - BEG_BYTE, 2);
  set_unibyte();
  SetUp();
  set_unibyte();
  insert_lisp({fix(200)});
  EXPECT_EQ(Fchar_after(fix(1)), fix(200));  // unibyte text gives the byte itself
}

TEST_F(BufferText, DeletionClipsAndReturnsTheText) {
  insert_string("0123456789");
  Fnarrow_to_region(fix(3), fix(9));  // "234567"
  Fgoto_char(fix(6));
  lisp_object gone = del_range_1(1, 5, true, true);  // clipped to 3..5
  EXPECT_EQ(bytes_of(gone), "23");
  EXPECT_EQ(PT, 4);
  EXPECT_EQ(ZV, 7);
  EXPECT_EQ(del_range_1(5, 5, true, true), Qnil);
  EXPECT_EQ(del_range_1(8, 20, true, true), Qnil);  // past ZV: nothing
  // Deleting the whole accessible portion leaves the rest.
  del_range(BEGV, ZV);
  EXPECT_EQ(ZV, BEGV);
  EXPECT_EQ(text(), "0189");
  Fwiden();
  EXPECT_EQ(bytes_of(Fbuffer_string()), "0189");
  check();

  del_range_byte(2, 4);
  EXPECT_EQ(text(), "09");
  del_range_both(1, 1, 2, 2, true);
  EXPECT_EQ(text(), "9");
  EXPECT_EQ(bytes_of(Fdelete_and_extract_region(fix(1), fix(1))), "");
  EXPECT_EQ(bytes_of(Fdelete_and_extract_region(fix(2), fix(1))), "9");
  EXPECT_EQ(Z, 1);
}

TEST_F(BufferText, DeletingMultibyteTextAroundPoint) {
  insert_from_string(str(mixed.c_str()), 0, 0, mixed_chars, intptr_t(mixed.size()), false);
  Fgoto_char(fix(4));  // before the 4-byte character
  EXPECT_EQ(PT_BYTE, 7);
  Fdelete_region(fix(2), fix(3));  // é, before point
  EXPECT_EQ(PT, 3);
  EXPECT_EQ(PT_BYTE, 5);
  check();
  Fdelete_region(fix(2), fix(4));  // € and 𝄞, containing point
  EXPECT_EQ(PT, 2);
  EXPECT_EQ(text(), "abc");
  EXPECT_TRUE(signals_matching([] { Fdelete_region(fix(0), fix(2)); }, "args-out-of-range #<other> 0 2"));
}

TEST_F(BufferText, NarrowingClipsPointAndPositions) {
  insert_string(std::string(30, 'x').c_str());
  Fgoto_char(fix(5));
  Fnarrow_to_region(fix(20), fix(10));
  EXPECT_EQ(Fpoint_min(), fix(10));
  EXPECT_EQ(Fpoint_max(), fix(20));
  EXPECT_EQ(Fpoint(), fix(10));
  EXPECT_EQ(Fgoto_char(fix(5)), fix(5));
  EXPECT_EQ(PT, 10);
  lisp_object far = Fset_marker(Fmake_marker(), fix(25), Qnil);
  Fgoto_char(far);
  EXPECT_EQ(PT, 20);
  EXPECT_EQ(Fbuffer_size(Qnil), fix(30));
  EXPECT_EQ(SCHARS(Fbuffer_string()), 10);
  EXPECT_TRUE(signals_matching([] { Fbuffer_substring(fix(5), fix(12)); }, "args-out-of-range"));
  EXPECT_TRUE(signals_matching([] { Fnarrow_to_region(fix(0), fix(5)); }, "args-out-of-range 0 5"));
  EXPECT_TRUE(signals_matching([] { Fgoto_char(str("x")); }, "wrong-type-argument integer-or-marker-p"));
  check();
  Fwiden();
  EXPECT_EQ(Fpoint_max(), fix(31));
  EXPECT_EQ(PT, 20);
}

TEST_F(BufferText, CharactersAroundPoint) {
  insert_string("ab\ncd");
  Fnarrow_to_region(fix(2), fix(5));  // "b\nc"
  struct row {
    intptr_t pt;
    lisp_object bolp, eolp, after, before, following, preceding;
  };
  const row rows[] = {
      {2, Qt, Qnil, fix('b'), Qnil, fix('b'), fix(0)},  // bolp at the accessible start
      {3, Qnil, Qt, fix('\n'), fix('b'), fix('\n'), fix('b')},
      {4, Qt, Qnil, fix('c'), fix('\n'), fix('c'), fix('\n')},
      {5, Qnil, Qt, Qnil, fix('c'), fix(0), fix('c')},
  };
  for (const row &r : rows) {
    Fgoto_char(fix(r.pt));
    EXPECT_EQ(Fbolp(), r.bolp) << r.pt;
    EXPECT_EQ(Feolp(), r.eolp) << r.pt;
    EXPECT_EQ(Fchar_after(Qnil), r.after) << r.pt;
    EXPECT_EQ(Fchar_before(Qnil), r.before) << r.pt;
    EXPECT_EQ(Ffollowing_char(), r.following) << r.pt;
    EXPECT_EQ(Fprevious_char(), r.preceding) << r.pt;
  }
  EXPECT_EQ(Fbobp(), Qnil);
  EXPECT_EQ(Feobp(), Qt);
  EXPECT_EQ(Fchar_after(fix(1)), Qnil);  // outside the narrowing
  EXPECT_EQ(Fchar_before(fix(2)), Qnil);
  EXPECT_EQ(Fchar_after(Fpoint_max()), Qnil);
}

TEST_F(BufferText, PositionsAndBytes) {
  insert_from_string(str(mixed.c_str()), 0, 0, mixed_chars, intptr_t(mixed.size()), false);
  EXPECT_EQ(Fposition_bytes(fix(4)), fix(7));
  EXPECT_EQ(Fposition_bytes(fix(0)), Qnil);
  EXPECT_EQ(Fposition_bytes(fix(8)), Qnil);
  EXPECT_EQ(Fbyte_to_position(fix(3)), fix(2));  // the second byte of é
  EXPECT_EQ(Fbyte_to_position(fix(10)), fix(4));
  EXPECT_EQ(Fbyte_to_position(fix(13)), fix(7));
  EXPECT_EQ(Fbyte_to_position(fix(0)), Qnil);
  EXPECT_EQ(bytes_of(Fbuffer_substring(fix(3), fix(2))), "\xC3\xA9");
  EXPECT_EQ(bytes_of(Fbuffer_substring_no_properties(fix(2), fix(5))), mixed.substr(1, 9));
}

TEST_F(BufferText, ModificationCounterAndUnchangedBounds) {
  insert_string(std::string(100, 'a').c_str());
  move_gap_both(50, 50);
  buffer_text *t = current_buffer->text;
  // Redisplay has caught up with everything.
  t->unchanged_modified = t->modiff;
  t->overlay_unchanged_modified = t->overlay_modiff;
  t->beg_unchanged = t->end_unchanged = 1000;
  intptr_t m = MODIFF;
  del_range(40, 50);
  EXPECT_EQ(MODIFF, m + 4);  // 10 characters: bit length 4
  EXPECT_EQ(t->beg_unchanged, 39);
  EXPECT_EQ(t->end_unchanged, 51);
  Fgoto_char(fix(80));
  insert_char('z');  // the gap moves 40 -> 80 and the insertion lowers the tail
  EXPECT_EQ(t->beg_unchanged, 39);
  EXPECT_EQ(t->end_unchanged, 11);
  // With redisplay caught up, moving the gap sets both bounds afresh.
  t->unchanged_modified = t->modiff;
  move_gap_both(20, 20);
  EXPECT_EQ(t->beg_unchanged, 19);
  EXPECT_EQ(t->end_unchanged, Z - 81);
}

TEST_F(BufferText, TextWrittenIntoTheGapBecomesText) {
  insert_string("ab");
  lisp_object end = Fcopy_marker(fix(3), Qnil);
  move_gap_both(2, 2);  // point stays at the end
  make_gap(10);
  std::memcpy(GPT_ADDR(), "\xC3\xA9x", 3);  // a decoder's output: 2 characters
  insert_from_gap(2, 3, false, false);
  EXPECT_EQ(text(), "a\xC3\xA9xb");
  EXPECT_EQ(PT, 5);
  EXPECT_EQ(XFIXNUM(Fmarker_position(end)), 5);
  check();
  // Bytes first counted as 3 characters that really form 2.
  std::memcpy(GPT_ADDR(), "\xCE\xB1y", 3);
  insert_from_gap_1(3, 3, false);
  adjust_after_insert(4, 5, 7, 8, 2);
  EXPECT_EQ(Z, 7);
  EXPECT_EQ(text(), "a\xC3\xA9x\xCE\xB1yb");
  EXPECT_EQ(XFIXNUM(Fmarker_position(end)), 7);
  EXPECT_EQ(PT, 7);
  EXPECT_EQ(PT_BYTE, 9);
  check();
  // Text at the gap's tail: the gap stays before it.
  move_gap_both(1, 1);
  std::memcpy(GAP_END_ADDR() - 1, "z", 1);
  insert_from_gap(1, 1, true, false);
  EXPECT_EQ(GPT, 1);
  EXPECT_EQ(text(), "za\xC3\xA9x\xCE\xB1yb");
  EXPECT_EQ(PT, 8);
}

TEST_F(BufferText, CheckerFindsCorruption) {
  insert_string("hello");
  move_gap_both(3, 3);
  check();
  *GPT_ADDR() = 'x';
  EXPECT_STREQ(buffer_text_fault(current_buffer), "gap anchor not 0");
  *GPT_ADDR() = 0;
  // A character count the bytes cannot hold (a wrong byte count would make
  // the checker itself read past the text block).
  Z += 1;
  EXPECT_NE(buffer_text_fault(current_buffer), nullptr);
  Z -= 1;
  lisp_object m = Fset_marker(Fmake_marker(), fix(2), Qnil);
  XMARKER(m)->bytepos = 3;
  EXPECT_STREQ(buffer_text_fault(current_buffer), "marker position outside the text or disagreeing");
  XMARKER(m)->bytepos = 2;
  PT = 9;
  EXPECT_STREQ(buffer_text_fault(current_buffer), "point or narrowing outside the text");
  PT = 1;
  PT_BYTE = 1;
  // Half a character.
  SetUp();
  insert_string("\xC3\xA9");
  *BYTE_POS_ADDR(2) = 'x';
  EXPECT_STREQ(buffer_text_fault(current_buffer), "invalid multibyte sequence");
  *BYTE_POS_ADDR(2) = '\xA9';
}

}  // namespace
