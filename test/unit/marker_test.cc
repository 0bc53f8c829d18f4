// Markers and position conversion: character/byte conversion against a
// reference walk (with and without markers, around the gap, after edits),
// the markers long scans leave, setting and copying markers, how markers move
// under insertion and deletion, and point kept in markers while not current.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

lisp_object fix(intmax_t n) { return make_fixnum(n); }

class Marker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { buf = new_buffer(); }
  void TearDown() override { EXPECT_EQ(buffer_text_fault(current_buffer), nullptr); }
  static lisp_object new_buffer() {
    static int serial;
    std::string name = "markers-" + std::to_string(serial++);
    lisp_object b = Fget_buffer_create(build_string(name.c_str()), Qnil);
    Fset_buffer(b);
    return b;
  }
  static void insert_bytes(const std::string &s) { insert(s.data(), intptr_t(s.size())); }
  static int chain_length() {
    int n = 0;
    for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) n++;
    return n;
  }
  static lisp_object marker_at(intptr_t pos, bool advancing = false) {
    lisp_object m = Fset_marker(Fmake_marker(), fix(pos), Qnil);
    Fset_marker_insertion_type(m, advancing ? Qt : Qnil);
    return m;
  }
  static intptr_t pos(lisp_object m) { return XFIXNUM(Fmarker_position(m)); }
  // Byte position of every character position, by walking the text.
  static std::vector<intptr_t> reference() {
    std::vector<intptr_t> byte_of{0};
    for (intptr_t b = BEG_BYTE; b < Z_BYTE; b = BUF_INC_POS(current_buffer, b)) byte_of.push_back(b);
    byte_of.push_back(Z_BYTE);
    return byte_of;
  }
  static void expect_conversions_agree(const char *where) {
    std::vector<intptr_t> byte_of = reference();
    for (intptr_t c = BEG; c <= Z; c++) {
      ASSERT_EQ(CHAR_TO_BYTE(c), byte_of[size_t(c)]) << where << " char " << c;
      ASSERT_EQ(BYTE_TO_CHAR(byte_of[size_t(c)]), c) << where << " byte " << byte_of[size_t(c)];
    }
  }
  lisp_object buf;
};

// Characters of 1 to 5 bytes and a raw byte, repeated.
std::string varied_text(int copies) {
  std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xF8\x88\x80\x80\x80\xC1\x80z";
  std::string s;
  for (int i = 0; i < copies; i++) s += unit;
  return s;
}

TEST_F(Marker, ConversionMatchesAWalkOfTheText) {
  insert_bytes(varied_text(300));
  expect_conversions_agree("gap at the end");
  move_gap_both(700, CHAR_TO_BYTE(700));
  Fgoto_char(fix(5));
  expect_conversions_agree("gap inside");
  for (intptr_t p = 3; p < Z; p += 97) marker_at(p);
  expect_conversions_agree("with markers");
  clear_charpos_cache(current_buffer);
  // Edits before a cached pair change it; the cache must not answer stale.
  intptr_t probe = CHAR_TO_BYTE(1500);
  Fgoto_char(fix(2));
  insert_bytes("\xE2\x82\xAC");
  EXPECT_EQ(CHAR_TO_BYTE(1501), probe + 3);
  del_range(2, 40);
  expect_conversions_agree("after edits");
}

// Scans over thousands of characters of every length, starting and ending at
// every alignment, forward and backward, on both sides of the gap: with the
// chain taken off no scan leaves a marker, so each one runs from point, the
// gap or an end.
TEST_F(Marker, LongScansMatchAWalkOfTheText) {
  insert_bytes(varied_text(1500));
  intptr_t z = Z;
  for (intptr_t gap : {intptr_t(1), z / 2 + 1, z - 7, z}) {
    move_gap_both(gap, CHAR_TO_BYTE(gap));
    Fgoto_char(fix(1));
    std::vector<intptr_t> byte_of = reference();
    std::vector<intptr_t> targets;
    for (intptr_t c : {intptr_t(1), gap, z})
      for (intptr_t d = -40; d <= 40; d++)
        if (c + d >= 1 && c + d <= z) targets.push_back(c + d);
    for (intptr_t c = 1; c <= z; c += 97) targets.push_back(c);
    lisp_marker *chain = take_marker_chain(current_buffer);
    for (intptr_t c : targets) {
      std::string where = "gap " + std::to_string(gap) + " char " + std::to_string(c);
      clear_charpos_cache(current_buffer);
      EXPECT_EQ(CHAR_TO_BYTE(c), byte_of[size_t(c)]) << where;
      clear_charpos_cache(current_buffer);
      EXPECT_EQ(BYTE_TO_CHAR(byte_of[size_t(c)]), c) << where;
    }
    restore_marker_chain(current_buffer, chain);
  }
}

TEST_F(Marker, AsciiTextConvertsToItself) {
  insert_bytes(std::string(20000, 'x'));
  int before = chain_length();
  EXPECT_EQ(CHAR_TO_BYTE(12345), 12345);
  EXPECT_EQ(BYTE_TO_CHAR(777), 777);
  EXPECT_EQ(chain_length(), before);
}

TEST_F(Marker, LongScansLeaveOneMarker) {
  // Two-byte characters only; point and the gap at the start, so the known
  // pairs are the two ends.
  std::string e_acute = "\xC3\xA9";
  std::string s;
  for (int i = 0; i < 12000; i++) s += e_acute;
  insert_bytes(s);
  move_gap_both(1, 1);
  Fgoto_char(fix(1));
  int before = chain_length();
  EXPECT_EQ(CHAR_TO_BYTE(6001), 1 + 2 * 6000);  // 6000 from each end
  EXPECT_EQ(chain_length(), before + 1);
  EXPECT_EQ(current_buffer->text->markers->charpos, 6001);
  EXPECT_EQ(current_buffer->text->markers->bytepos, 12001);
  clear_charpos_cache(current_buffer);
  EXPECT_EQ(CHAR_TO_BYTE(10001), 1 + 2 * 10000);  // 2000 from the end: no marker
  EXPECT_EQ(chain_length(), before + 1);
  clear_charpos_cache(current_buffer);
  EXPECT_EQ(BYTE_TO_CHAR(1 + 2 * 3000), 3001);  // 6000 bytes from BEG and from that marker
  EXPECT_EQ(chain_length(), before + 2);
}

TEST_F(Marker, LongByteScanLeavesAMarkerInABufferWithoutMarkers) {
  std::string s;
  for (int i = 0; i < 12000; i++) s += "\xC3\xA9";
  insert_bytes(s);
  move_gap_both(1, 1);
  Fgoto_char(fix(1));
  ASSERT_EQ(chain_length(), 0);
  EXPECT_EQ(BYTE_TO_CHAR(1 + 2 * 6000), 6001);  // 12000 bytes from each end
  ASSERT_EQ(chain_length(), 1);
  EXPECT_EQ(current_buffer->text->markers->charpos, 6001);
  // Near it, with the cache gone, the conversion starts from that marker:
  // from anywhere else it would scan far enough to leave a second one.
  clear_charpos_cache(current_buffer);
  EXPECT_EQ(BYTE_TO_CHAR(1 + 2 * 6100), 6101);
  EXPECT_EQ(chain_length(), 1);
}

TEST_F(Marker, MakingALargeBufferMultibyteAddsNoMarker) {
  // Markers far apart: recomputing each scans far from any known pair.
  Fset_buffer_multibyte(Qnil);
  std::string s;
  for (int i = 0; i < 30000; i++) s += "\xE2\x82\xAC";
  insert_bytes(s);
  Fgoto_char(fix(1));
  std::vector<lisp_object> markers;
  for (intptr_t byte = 1 + 3 * 7000; byte < Z_BYTE; byte += 3 * 7000) markers.push_back(marker_at(byte));
  int before = chain_length();
  Fset_buffer_multibyte(Qt);
  EXPECT_EQ(chain_length(), before);
  for (size_t i = 0; i < markers.size(); i++) EXPECT_EQ(pos(markers[i]), 1 + 7000 * intptr_t(i + 1)) << i;
  expect_conversions_agree("made multibyte");
}

TEST_F(Marker, KnownPairsAnswerWithoutAScan) {
  // 12000 two-byte characters: a scan to the middle from either end or from
  // any other known pair is over 5000 long and would leave a marker.
  std::string s;
  for (int i = 0; i < 12000; i++) s += "\xC3\xA9";
  insert_bytes(s);
  struct row {
    const char *known;
    intptr_t pt, gpt, begv, zv;
  };
  const row rows[] = {
      {"point", 6001, 1, 1, 12001},
      {"gap", 1, 6001, 1, 12001},
      {"BEGV", 12001, 1, 6001, 12001},
      {"ZV", 1, 1, 1, 6001},
  };
  for (const row &r : rows) {
    Fwiden();
    move_gap_both(r.gpt, 1 + 2 * (r.gpt - 1));
    Fnarrow_to_region(fix(r.begv), fix(r.zv));
    Fgoto_char(fix(r.pt));
    clear_charpos_cache(current_buffer);
    int before = chain_length();
    EXPECT_EQ(CHAR_TO_BYTE(6001), 12001) << r.known;
    EXPECT_EQ(BYTE_TO_CHAR(12001), 6001) << r.known;
    EXPECT_EQ(chain_length(), before) << r.known;
  }
  Fwiden();
}

TEST_F(Marker, OneByteStretchBetweenKnownPairsIsInterpolated) {
  insert_bytes("\xC3\xA9" + std::string(12000, 'x') + "\xC3\xA9");
  Fgoto_char(fix(2));             // (2 . 3), just after the first é
  move_gap_both(12002, 12003);    // just before the last é
  int before = chain_length();
  EXPECT_EQ(CHAR_TO_BYTE(6002), 6003);
  EXPECT_EQ(BYTE_TO_CHAR(9003), 9002);
  EXPECT_EQ(chain_length(), before);  // a scan this long would have left a marker
}

TEST_F(Marker, SettingClipsAndDetaches) {
  insert_bytes("abcdefghij");
  lisp_object m = Fmake_marker();
  EXPECT_EQ(Fmarker_position(m), Qnil);
  EXPECT_EQ(Fmarker_buffer(m), Qnil);
  struct row {
    lisp_object position;
    intptr_t expected;
  };
  for (row r : {row{fix(0), 1}, row{fix(-5), 1}, row{fix(4), 4}, row{fix(99), 11}}) {
    Fset_marker(m, r.position, Qnil);
    EXPECT_EQ(pos(m), r.expected);
  }
  EXPECT_EQ(Fmarker_buffer(m), buf);

  Fnarrow_to_region(fix(3), fix(6));
  set_marker_restricted(m, fix(9), Qnil);
  EXPECT_EQ(pos(m), 6);
  Fset_marker(m, fix(9), Qnil);  // unrestricted: the whole text counts
  EXPECT_EQ(pos(m), 9);
  set_marker_restricted_both(m, Qnil, 1, 1);
  EXPECT_EQ(pos(m), 3);
  Fwiden();

  Fset_marker(m, Qnil, Qnil);
  EXPECT_EQ(Fmarker_position(m), Qnil);
  EXPECT_EQ(Fmarker_last_position(m), fix(3));
  EXPECT_TRUE(signals_matching([&] { marker_position(m); }, "Marker does not point anywhere"));
  EXPECT_TRUE(signals_matching([&] { Fset_marker(m, build_string("x"), Qnil); },
                               "wrong-type-argument integer-or-marker-p"));
  EXPECT_TRUE(signals_matching([&] { Fset_marker(m, fix(1), fix(3)); }, "wrong-type-argument bufferp 3"));
  EXPECT_TRUE(signals_matching([&] { Fmarker_position(fix(1)); }, "wrong-type-argument markerp 1"));
}

TEST_F(Marker, MovingBetweenBuffersMovesTheChain) {
  insert_bytes("0123456789");
  lisp_object m = marker_at(5);
  int here = chain_length();
  lisp_object other = new_buffer();
  insert_bytes("\xC3\xA9\xC3\xA9\xC3\xA9");
  Fset_marker(m, fix(3), buf);  // a position of BUF set from another buffer
  EXPECT_EQ(XMARKER(m)->bytepos, 3);
  Fset_marker(m, fix(3), other);
  EXPECT_EQ(XMARKER(m)->bytepos, 5);
  EXPECT_EQ(current_buffer->text->markers, XMARKER(m));
  Fset_buffer(buf);
  EXPECT_EQ(chain_length(), here - 1);
  EXPECT_EQ(buffer_text_fault(XBUFFER(other)), nullptr);
  lisp_object copy = Fcopy_marker(m, Qnil);  // copies keep the marker's buffer
  EXPECT_EQ(Fmarker_buffer(copy), other);
  EXPECT_EQ(pos(copy), 3);
  detach_marker(copy);
  detach_marker(m);
  EXPECT_EQ(buffer_text_fault(XBUFFER(other)), nullptr);
  detach_marker(m);  // already detached: nothing
}

TEST_F(Marker, CopyMarker) {
  insert_bytes("abcdef");
  lisp_object advancing = Fcopy_marker(fix(3), Qt);
  lisp_object plain = Fcopy_marker(advancing, Qnil);
  EXPECT_EQ(Fmarker_insertion_type(advancing), Qt);
  EXPECT_EQ(Fmarker_insertion_type(plain), Qnil);
  EXPECT_EQ(Fmarker_position(Fcopy_marker(Qnil, Qnil)), Qnil);
  EXPECT_EQ(Fmarker_position(Fcopy_marker(Fmake_marker(), Qnil)), Qnil);
  EXPECT_TRUE(signals_matching([] { Fcopy_marker(Qt, Qnil); }, "wrong-type-argument integer-or-marker-p t"));
  Fgoto_char(fix(3));
  insert_bytes("XY");
  EXPECT_EQ(pos(advancing), 5);
  EXPECT_EQ(pos(plain), 3);
}

TEST_F(Marker, InsertionAndDeletionMoveMarkers) {
  insert_bytes("0123456789");
  lisp_object stays = marker_at(4), advances = marker_at(4, true), later = marker_at(8), before = marker_at(2);
  lisp_object pt = Fpoint_marker();
  Fgoto_char(fix(4));
  insert_bytes("\xCE\xB1\xCE\xB2");  // two 2-byte characters
  EXPECT_EQ(pos(stays), 4);
  EXPECT_EQ(pos(advances), 6);
  EXPECT_EQ(pos(later), 10);
  EXPECT_EQ(XMARKER(later)->bytepos, 12);
  EXPECT_EQ(pos(before), 2);
  EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);

  lisp_object args[] = {build_string("!")};
  Finsert_before_markers(1, args);  // at 6, where ADVANCES is
  EXPECT_EQ(pos(advances), 7);
  Fgoto_char(fix(4));
  Finsert_before_markers(1, args);  // STAYS moves too
  EXPECT_EQ(pos(stays), 5);

  // Deleting a range holding markers moves them to its start.
  Fdelete_region(fix(3), fix(9));
  EXPECT_EQ(pos(stays), 3);
  EXPECT_EQ(pos(advances), 3);
  EXPECT_EQ(pos(later), 6);
  EXPECT_EQ(pos(before), 2);
  EXPECT_EQ(pos(pt), 9);  // made at 11; 4 characters came before it, 6 went
  EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);
}

TEST_F(Marker, PositionsLiveInMarkersWhileNotCurrent) {
  insert_bytes("abcdefghij");
  Fnarrow_to_region(fix(2), fix(9));
  Fgoto_char(fix(5));
  buffer *b = current_buffer;
  // A buffer that shares its text keeps its positions in markers.
  BVAR(b, pt_marker) = Fmake_marker();
  BVAR(b, begv_marker) = Fmake_marker();
  BVAR(b, zv_marker) = Fmake_marker();
  lisp_object other = new_buffer();
  EXPECT_EQ(pos(BVAR(b, pt_marker)), 5);
  EXPECT_EQ(BUF_BEGV(b), 2);
  EXPECT_EQ(BUF_ZV(b), 9);
  Fset_marker(BVAR(b, pt_marker), fix(7), buf);
  EXPECT_EQ(BUF_PT(b), 7);
  EXPECT_EQ(BUF_PT_BYTE(b), 7);
  // A temporary switch loads the markers and saves the positions back.
  set_buffer_temp(b);
  EXPECT_EQ(PT, 7);
  Fgoto_char(fix(3));
  insert_bytes("xyz");
  set_buffer_temp(XBUFFER(other));
  EXPECT_EQ(BUF_PT(b), 6);
  EXPECT_EQ(BUF_ZV(b), 12);
  Fset_marker(BVAR(b, zv_marker), fix(10), buf);
  Fset_buffer(buf);
  EXPECT_EQ(PT, 6);
  EXPECT_EQ(ZV, 10);
  EXPECT_EQ(ZV_BYTE, 10);
  for (lisp_object *slot : {&BVAR(b, pt_marker), &BVAR(b, begv_marker), &BVAR(b, zv_marker)}) {
    detach_marker(*slot);
    *slot = Qnil;
  }
}

// Replace OLD_CHARS characters (OLD_BYTES bytes) at FROM by NEW_BYTES
// (NEW_CHARS characters) in the text alone, as a replacement does before it
// moves the markers; no conversion runs, so the conversion cache stays as it was.
void replace_text_only(intptr_t from, intptr_t from_byte, intptr_t old_chars, intptr_t old_bytes,
                       const std::string &new_bytes, intptr_t new_chars) {
  intptr_t nbytes = intptr_t(new_bytes.size());
  move_gap_both(from + old_chars, from_byte + old_bytes);
  GAP_SIZE += old_bytes;
  GPT = from;
  GPT_BYTE = from_byte;
  Z -= old_chars;
  ZV -= old_chars;
  Z_BYTE -= old_bytes;
  ZV_BYTE -= old_bytes;
  if (GAP_SIZE < nbytes) make_gap(nbytes - GAP_SIZE);
  std::memcpy(GPT_ADDR(), new_bytes.data(), size_t(nbytes));
  insert_from_gap_1(new_chars, nbytes, false);
}

TEST_F(Marker, ReplacementMovesMarkers) {
  // "aa" "é€x" "bb": the three middle characters (6 bytes) become 𝄞y (5 bytes).
  insert_bytes("aa\xC3\xA9\xE2\x82\xACxbb");
  Fgoto_char(fix(1));
  struct row {
    const char *where;
    intptr_t pos;
    bool advancing;
    intptr_t expected, expected_byte;
  };
  const row rows[] = {
      {"before", 2, false, 2, 2},         {"at FROM", 3, false, 3, 3}, {"at FROM, advancing", 3, true, 3, 3},
      {"inside", 4, true, 3, 3},          {"inside", 5, false, 3, 3},  {"at the old end", 6, false, 5, 8},
      {"at the old end, advancing", 6, true, 5, 8}, {"after", 7, false, 6, 9},    {"at Z", 8, false, 7, 10},
  };
  std::vector<lisp_object> markers;
  for (const row &r : rows) markers.push_back(marker_at(r.pos, r.advancing));
  replace_text_only(3, 3, 3, 6, "\xF0\x9D\x84\x9Ey", 2);
  adjust_markers_for_replace(3, 3, 3, 6, 2, 5);
  modiff_incr(&MODIFF, 5);
  for (size_t i = 0; i < markers.size(); i++) {
    EXPECT_EQ(pos(markers[i]), rows[i].expected) << rows[i].where;
    EXPECT_EQ(XMARKER(markers[i])->bytepos, rows[i].expected_byte) << rows[i].where;
  }
  EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);

  // An empty old text: a marker at FROM is at its end too, and ends after the new text.
  lisp_object at = marker_at(3), advancing = marker_at(3, true), after = marker_at(4);
  replace_text_only(3, 3, 0, 0, "\xCE\xB1", 1);
  adjust_markers_for_replace(3, 3, 0, 0, 1, 2);
  modiff_incr(&MODIFF, 1);
  EXPECT_EQ(pos(at), 4);
  EXPECT_EQ(pos(advancing), 4);
  EXPECT_EQ(pos(after), 5);
  EXPECT_EQ(XMARKER(after)->bytepos, 9);
}

TEST_F(Marker, ByteLengthsChangedUnderMarkers) {
  // The same number of characters at FROM takes another number of bytes.
  struct row {
    const char *what;
    std::string before, old_text, new_text, after;
    bool to_z;
  };
  const std::string wide = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";  // é€𝄞
  std::string tail;  // no one-byte stretch, so that a conversion there scans
  for (int i = 0; i < 40; i++) tail += i % 7 ? "\xCE\xB1" : "\xE2\x82\xAC";
  const row rows[] = {
      {"characters grew", "xxxx", "abc", wide, tail, true},
      {"characters shrank", "x\xC3\xA9xx", wide, "abc", tail, true},
      {"all one byte afterwards", "xxxx", "\xC3\xA9", "a", std::string(40, 'y'), true},
      {"within the range only", "x\xC3\xA9xx", "\xC3\xA9" "ab", "ab\xC3\xA9", tail, false},
  };
  for (const row &r : rows) {
    SetUp();
    insert_bytes(r.before + r.old_text + r.after);
    Fgoto_char(fix(1));
    intptr_t from = 1 + intptr_t(multibyte_chars_in_text(reinterpret_cast<const unsigned char *>(r.before.data()),
                                                         intptr_t(r.before.size())));
    intptr_t nchars = intptr_t(multibyte_chars_in_text(reinterpret_cast<const unsigned char *>(r.new_text.data()),
                                                       intptr_t(r.new_text.size())));
    intptr_t from_byte = 1 + intptr_t(r.before.size());
    std::vector<lisp_object> markers;
    for (intptr_t p = 1; p <= Z; p++)
      if (p % 3 == 0 || (p >= from && p <= from + nchars)) markers.push_back(marker_at(p, p % 2 == 0));
    // A scanned pair after the change lands in the conversion cache.
    intptr_t probe = from + nchars + 2;
    while (probe % 3 == 0) probe++;
    clear_charpos_cache(current_buffer);
    CHAR_TO_BYTE(probe);
    std::vector<intptr_t> charpos;
    for (lisp_object m : markers) charpos.push_back(pos(m));

    replace_text_only(from, from_byte, nchars, intptr_t(r.old_text.size()), r.new_text, nchars);
    adjust_markers_bytepos(from, from_byte, from + nchars, from_byte + intptr_t(r.new_text.size()), r.to_z);
    std::vector<intptr_t> byte_of = reference();
    for (size_t i = 0; i < markers.size(); i++) {
      EXPECT_EQ(pos(markers[i]), charpos[i]) << r.what;
      EXPECT_EQ(XMARKER(markers[i])->bytepos, byte_of[size_t(charpos[i])]) << r.what << " at " << charpos[i];
    }
    // The counters have not moved: only the emptied cache keeps the old pair from answering.
    EXPECT_EQ(CHAR_TO_BYTE(probe), byte_of[size_t(probe)]) << r.what;
    EXPECT_EQ(BYTE_TO_CHAR(byte_of[size_t(probe)]), probe) << r.what;
    EXPECT_EQ(buffer_text_fault(current_buffer), nullptr) << r.what;
  }
}

}  // namespace
