// Coding records from native code: the set-up of each coding type, the
// detectors on byte fixtures, the line-end and ASCII/UTF-8 pre-scans,
// detection on a record, and the helpers other modules call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc.h"
#include "charset.h"
#include "coding.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// The assertion returns from this helper, not from its caller, so later fixtures are still defined
// after a failed one. A form must evaluate to nil to pass, which is why the longer progn forms in
// the tests end in nil.
void define(const char *form) { ASSERT_EQ(value_or_error(form), "nil") << form; }

// The coding systems and charsets the tests use, defined once.
void ensure_fixtures() {
  // The definitions live in the Lisp world shared by the whole process, so they are made on the
  // first SetUp and skipped afterwards.
  static bool done = false;
  if (done) return;
  // Set before the definitions run: a failed definition is reported once and not tried again by
  // the next test.
  done = true;
  // A 94x94 set with the final byte B, and a legacy id.
  define("(define-charset-internal 'ut-kanji 2 [33 126 33 126 0 0 0 0] nil nil 66 nil 146 nil nil nil"
         " 3145728 nil nil nil nil nil)");
  define("(define-coding-system-internal 'raw-text 116 'raw-text nil nil nil nil nil nil nil t nil nil)");
  define("(define-coding-system-internal 'ut-raw 114 'raw-text nil nil nil nil nil nil nil nil nil nil)");
  // The function name sits in the post-read slot here and in the pre-write slot of ut-pre. Both
  // fix the line end to unix, so the one flag each shows in the set-up table, require_decoding or
  // require_encoding, comes from the function and not from line-end work.
  define("(define-coding-system-internal 'ut-post 114 'raw-text nil nil nil nil 'ut-fn nil nil nil nil 'unix)");
  define("(define-coding-system-internal 'ut-pre 114 'raw-text nil nil nil nil nil 'ut-fn nil nil nil 'unix)");
  define("(define-coding-system-internal 'ut-u8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)");
  define("(define-coding-system-internal 'ut-u8-sig 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil t)");
  // The last argument is the signature rule: nil for no mark, t for a mark, and a pair for
  // deciding by the text. The pair names the system for marked text first and the one for unmarked
  // text second; DetectCodingOnARecord follows both branches.
  define("(define-coding-system-internal 'ut-u8-auto 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil"
         " '(ut-u8-sig . ut-u8))");
  // After the line-end slot, UTF-16 takes the byte-order-mark argument and then the byte order: no
  // mark and big-endian here, a mark and little-endian in ut-u16-little.
  define("(define-coding-system-internal 'ut-u16-big 117 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil"
         " nil 'big)");
  define("(define-coding-system-internal 'ut-u16-little 117 'utf-16 '(unicode) nil nil nil nil nil nil nil nil"
         " nil t 'little)");
  define("(define-coding-system-internal 'ut-iso7 105 'iso-2022 '(ascii) nil nil nil nil nil nil nil nil nil"
         " [ascii nil nil nil] '(0 . 1) nil 8264)");
  define("(define-coding-system-internal 'ut-iso7-lock 105 'iso-2022 '(ascii ut-kanji) nil nil nil nil nil nil"
         " nil nil nil [ascii ut-kanji nil nil] '(0 . 1) nil 2136)");
  define("(define-coding-system-internal 'ut-iso8 105 'iso-2022 '(ascii ut-kanji) nil nil nil nil nil nil"
         " nil nil nil [ascii ut-kanji nil nil] '(0 . 1) nil 0)");
  define("(define-coding-system-internal 'iso-8859-ut 108 'charset '(iso-8859-1) nil nil nil nil nil nil nil"
         " nil nil)");
  define("(define-coding-system-internal 'ut-sjis 115 'shift-jis '(ascii iso-8859-1 ut-kanji) nil nil nil nil"
         " nil nil nil nil nil)");
  define("(define-coding-system-internal 'ut-big5 98 'big5 '(ascii ut-kanji) nil nil nil nil nil nil nil nil"
         " nil)");
  define("(define-coding-system-internal 'ut-vomb 118 'rerid-vomb 'rerid-vomb nil nil nil nil nil nil nil nil"
         " nil)");
}

// The Lisp state outlives a test: a changed variable, charset order or coding priority is still
// there when the next one starts. A new test that sets a global should put it back, as the tests
// on the inhibit variables do.
class Coding : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    ensure_fixtures();
  }
};

// The name may carry a line-end suffix such as -unix, which interns the matching subsidiary
// system.
coding_system setup(const char *name) {
  coding_system c;
  // Clears the fields that set-up leaves alone, so that tests compare against zero and not against
  // stack contents.
  std::memset(&c, 0, sizeof c);
  setup_coding_system(intern(name), &c);
  return c;
}

// A record reading BYTES as a native source.
coding_system reading(const char *name, const std::string &bytes, bool whole = true, bool multibyte = false) {
  coding_system c = setup(name);
  // A nil source object tells the coding code to read from source_data instead of a Lisp string or
  // buffer.
  c.source_object = Qnil;
  c.source_data = reinterpret_cast<const unsigned char *>(bytes.data());
  c.source_bytes = intptr_t(bytes.size());
  c.source_chars = intptr_t(bytes.size());
  c.source_multibyte = multibyte;
  c.ascii_prefix_bytes = 0;
  // This bit decides how a cut sequence is judged. In Utf8Detector "a\xC3" is rejected with it,
  // because no continuation byte can follow, and accepted without it, because the next block may
  // bring one.
  if (whole) c.mode |= last_block;  // the text ends here
  return c;
}
// The record points into BYTES: a temporary would be gone before the detector reads it.
coding_system reading(const char *, std::string &&, bool = true, bool = false) = delete;

std::string name_of(intptr_t id) { return SSDATA(SYMBOL_NAME(coding_id_name(id))); }

// The raw-text rows show how the flags follow the line end. ut-raw must still find it, so it has
// decoding and detection; ut-raw-dos and ut-raw-mac know it but must convert both ways;
// ut-raw-unix has nothing to do and gets 0. The other types add their own needs on top, such as
// flushing for ISO 2022 or detection for the automatic UTF-8 signature.
TEST_F(Coding, SetupFlagsByTypeAndEndOfLine) {
  struct row {
    const char *name;
    unsigned flags;
    bool raw_ops;
  } rows[] = {
      {"undecided", require_decoding | require_detection, true},
      {"undecided-unix", require_detection, true},
      {"no-conversion", for_unibyte, true},
      {"ut-raw", require_decoding | require_detection, true},
      {"ut-raw-dos", require_decoding | require_encoding, true},
      {"ut-raw-mac", require_decoding | require_encoding, true},
      {"ut-raw-unix", 0, true},
      {"ut-post", require_decoding, true},
      {"ut-pre", require_encoding, true},
      {"ut-u8-unix", require_decoding | require_encoding, false},
      {"ut-u8-auto-unix", require_decoding | require_encoding | require_detection, false},
      {"ut-iso7-unix", require_decoding | require_encoding | require_flushing | annotate_composition | annotate_charset,
       false},
      {"ut-iso8-unix", require_decoding | require_encoding | require_flushing, false},
      {"iso-8859-ut-unix", require_decoding | require_encoding, false},
      {"ut-vomb-unix", require_decoding | require_encoding, false},
  };
  for (const row &r : rows) {
    coding_system c = setup(r.name);
    EXPECT_EQ(c.general_flags, r.flags) << r.name;
    EXPECT_EQ(raw_text_coding_system_p(&c), r.raw_ops) << r.name;
    // In these rows the absence of a detector goes together exactly with the raw-text operations.
    EXPECT_EQ(c.detector == nullptr, r.raw_ops) << r.name;
    EXPECT_EQ(name_of(c.id), r.name);
  }
  coding_system c = setup("ut-iso7");
  EXPECT_EQ(c.detector, detect_coding_iso_2022);
  EXPECT_EQ(setup("ut-sjis").detector, detect_coding_sjis);
  EXPECT_EQ(setup("ut-big5").encoder, encode_coding_big5);
  // nil is undecided, whose inhibit attributes 0 follow the variables.
  c = setup("nil");
  // Unlike in setup(), this record is not cleared first, so the undecided fields checked below
  // have to be written by setup_coding_system itself.
  coding_system n;
  setup_coding_system(Qnil, &n);
  EXPECT_EQ(name_of(n.id), "undecided");
  EXPECT_EQ(n.spec.undecided.inhibit_null_byte, 0);
  EXPECT_EQ(n.spec.undecided.inhibit_iso_escape, 0);
  EXPECT_FALSE(n.spec.undecided.prefer_utf_8);
}

// The variable is consulted during set-up. With it on, ut-raw has no line end to look for and
// ut-raw-dos none to convert, so both drop to 0, while ut-u8 keeps the two flags its own type
// needs.
TEST_F(Coding, InhibitEolConversionMakesEveryTextUnix) {
  inhibit_eol_conversion = true;
  EXPECT_EQ(setup("ut-raw").general_flags, 0u);
  EXPECT_EQ(setup("ut-raw-dos").general_flags, 0u);
  EXPECT_EQ(setup("ut-u8").general_flags, unsigned(require_decoding | require_encoding));
  // The variable is global and would change the flags of every record set up by later tests.
  inhibit_eol_conversion = false;
}

TEST_F(Coding, SetupTypeState) {
  // The field holds 1 for no signature, 2 for a signature and 0 for a decision left to detection,
  // matching the nil, t and pair arguments of the three fixtures.
  EXPECT_EQ(setup("ut-u8").spec.utf_8_bom, 1);
  EXPECT_EQ(setup("ut-u8-sig").spec.utf_8_bom, 2);
  EXPECT_EQ(setup("ut-u8-auto").spec.utf_8_bom, 0);
  EXPECT_EQ(setup("ut-u16-big").spec.utf_16.endian, 0);
  EXPECT_EQ(setup("ut-u16-little").spec.utf_16.endian, 1);
  EXPECT_EQ(setup("ut-u16-little").spec.utf_16.bom, 2);
  // Seven bits: nothing in GR; otherwise G1 is there.
  coding_system seven = setup("ut-iso7"), eight = setup("ut-iso8");
  // invocation[1] tells which register GR reads: -1 for none, 1 for G1. designation is indexed by
  // register and holds charset ids, with -1 for a register left empty, as register 2 is in
  // ut-iso8.
  EXPECT_EQ(seven.spec.iso_2022.invocation[1], -1);
  EXPECT_EQ(eight.spec.iso_2022.invocation[1], 1);
  EXPECT_EQ(eight.spec.iso_2022.designation[0], charset_ascii);
  EXPECT_EQ(eight.spec.iso_2022.designation[1], check_charset_get_id(intern("ut-kanji")));
  EXPECT_EQ(eight.spec.iso_2022.designation[2], -1);
  EXPECT_EQ(eight.spec.iso_2022.compose_state.method, 4);
  // iso_safe gives safe encoding; iso_designation the charset annotations.
  coding_system lock = setup("ut-iso7-lock");
  EXPECT_EQ(lock.mode, unsigned(safe_encoding));
  EXPECT_EQ(lock.general_flags & 3, 3u);
  // A nil default character is the space; no-conversion's is 0.
  EXPECT_EQ(setup("ut-raw").default_char, ' ');
  EXPECT_EQ(setup("no-conversion").default_char, 0);
  // set-up reads the attribute each time, so a changed default character shows up in the next
  // record. Putting nil stores the space, which is why the second call returns 32, and it leaves
  // the fixture as the other tests expect it.
  EXPECT_EQ(value_or_error("(coding-system-put 'ut-raw :default-char 122)"), "122");
  EXPECT_EQ(setup("ut-raw").default_char, 'z');
  EXPECT_EQ(value_or_error("(coding-system-put 'ut-raw :default-char nil)"), "32");
  EXPECT_EQ(setup("ut-raw").default_char, ' ');
}

// Compares addresses rather than contents: the point is whether the record borrows the attribute's
// string or gets one rebuilt for the current charset list.
TEST_F(Coding, SafeCharsetsOfTheLegacyForm) {
  // While the legacy charset list is the one defined over, the attribute's own string serves.
  coding_system c = setup("ut-vomb");
  lisp_object attrs = coding_id_attrs(c.id);
  // Another test may already have replaced the charset list by changing the priority order, in
  // which case the record rightly has a different string and there is nothing to compare.
  if (EQ(AREF(attrs, attr_charset_list), Volvex_vomb_charset_list)) {
    EXPECT_EQ(c.safe_charsets, SDATA(AREF(attrs, attr_safe_charsets)));
  }
  // A charset defined later is appended to that very list, so the string stays.
  define("(define-charset-internal 'ut-legacy-late 1 [33 126 0 0 0 0 0 0] nil nil nil nil 167 nil nil nil"
         " 3149824 nil nil nil nil nil)");
  int late = check_charset_get_id(intern("ut-legacy-late"));
  c = setup("ut-vomb");
  EXPECT_EQ(c.safe_charsets, SDATA(AREF(attrs, attr_safe_charsets)));
  // The old string has no byte for the new charset. Whoever indexes safe_charsets must first
  // compare the id with max_safe_charset_id, or the read runs past the end.
  EXPECT_LT(c.max_safe_charset_id, late);
  // A new priority order makes another list: the safe set follows it.
  define("(set-charset-priority 'ut-kanji)");
  c = setup("ut-vomb");
  EXPECT_NE(c.safe_charsets, SDATA(AREF(attrs, attr_safe_charsets)));
  // An assertion and not an expectation, because the next line indexes the string with this id.
  ASSERT_GE(c.max_safe_charset_id, late);
  EXPECT_EQ(c.safe_charsets[late], 0);
  EXPECT_EQ(c.safe_charsets[check_charset_get_id(intern("ut-kanji"))], 0);
  // 0xFF marks a charset the coding system cannot encode, while 0 means it may appear. Unicode is
  // not in the legacy list, so it gets 0xFF.
  EXPECT_EQ(c.safe_charsets[charset_unicode], 0xFF);
}

TEST_F(Coding, IsoSafeCharsetsGiveRegisters) {
  // Only a coding system over the full list keeps registers; seven bits and
  // locking shifts put it in a category already represented.
  define("(define-coding-system-internal 'ut-iso-regs 105 'iso-2022 'iso-2022 nil nil nil nil"
         " nil nil nil nil nil [ascii nil nil nil] '(1 . 2) '((ut-kanji . 3)) 24)");
  // The arguments give the usage (1 . 2) and the request that ut-kanji go to register 3. The
  // string changes from plain membership, 0 for ascii, to register numbers, 1 for ascii and 3 for
  // ut-kanji, once it is rebuilt under a new order.
  coding_system c = setup("ut-iso-regs");
  // Set up over the list it was defined with, it keeps the string of the definition.
  EXPECT_EQ(c.safe_charsets[charset_ascii], 0);
  // A new order makes another list: the string is rebuilt with the registers.
  define("(set-charset-priority 'ascii)");
  c = setup("ut-iso-regs");
  EXPECT_EQ(c.safe_charsets[charset_ascii], 1);  // a 94-set by the usage
  EXPECT_EQ(c.safe_charsets[check_charset_get_id(intern("ut-kanji"))], 3);  // by request
  EXPECT_EQ(c.safe_charsets[charset_unicode], 0xFF);
  // Without the full list the string only tells which charsets may appear.
  c = setup("ut-iso8");
  // ut-iso8 designates ut-kanji to register 1, yet the byte is 0: for such a system it means "may
  // appear" and must not be read as a register number.
  EXPECT_EQ(c.safe_charsets[check_charset_get_id(intern("ut-kanji"))], 0);
}

TEST_F(Coding, CclValidBytes) {
  // The list mixes single bytes and inclusive pairs: 10 marks one entry, (32 . 126) marks both
  // ends and everything between. The result has one flag for each of the 256 byte values.
  lisp_object s = ccl_valid_bytes(list2(make_fixnum(10), Fcons(make_fixnum(32), make_fixnum(126))));
  for (int b = 0; b < 256; b++) EXPECT_EQ(SDATA(s)[b], (b == 10 || (b >= 32 && b <= 126)) ? 1 : 0) << b;
}

struct detector_row {
  const char *coding;
  std::string bytes;
  bool last_block;
  // The detector's return value. It is separate from the masks: true with both masks 0 means
  // nothing spoke for or against the coding, and false with both 0 means the detector gave up
  // without ruling it out.
  bool result;
  int found, rejected;  // masks over the detector's own categories
};

// Runs one detector over the rows, each with a fresh record and cleared masks, so a bit can come
// from that call alone. MASK limits the comparison to the detector's own categories, and all of
// them must be marked as checked even when the text is refused.
void check_rows(coding_detector detector, int mask, std::initializer_list<detector_row> rows) {
  for (const detector_row &r : rows) {
    coding_system c = reading(r.coding, r.bytes, r.last_block);
    detection_info info = {0, 0, 0};
    bool result = detector(&c, &info);
    // PrintToString escapes control and high bytes, which would otherwise garble the failure
    // message.
    SCOPED_TRACE(testing::PrintToString(r.bytes) + (r.last_block ? " last" : ""));
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(info.checked & mask, mask);
    EXPECT_EQ(info.found & mask, r.found);
    EXPECT_EQ(info.rejected & mask, r.rejected);
  }
}

// 0x1C0 covers the three UTF-8 categories and 0x100 is the one that needs a signature. Valid
// multi-byte text without a mark therefore finds 0xC0 and rejects 0x100, plain ASCII finds nothing
// but still rejects 0x100, and a broken sequence rejects 0x1C0.
TEST_F(Coding, Utf8Detector) {
  check_rows(detect_coding_utf_8, utf_8_categories,
             {{"ut-u8", "\xEF\xBB\xBF" "a", true, true, 0x1C0, 0},
              // Three bytes alone are no mark.
              {"ut-u8", "\xEF\xBB\xBF", true, true, 0xC0, 0x100},
              {"ut-u8", "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", true, true, 0xC0, 0x100},
              {"ut-u8", "plain", true, true, 0, 0x100},
              {"ut-u8", "a\xC3", true, false, 0, 0x1C0},
              {"ut-u8", "a\xC3", false, true, 0xC0, 0x100},
              {"ut-u8", "\xC3\x41", true, false, 0, 0x1C0},
              {"ut-u8", "\xF8\x80\x80\x80\x80", true, false, 0, 0x1C0},
              {"ut-u8", "\x80", true, false, 0, 0x1C0}});
  std::string partial = "ab\xC3\xA9\xE3\x81";
  coding_system c = reading("ut-u8", partial, false);
  detection_info info = {0, 0, 0};
  EXPECT_TRUE(detect_coding_utf_8(&c, &info));
  // The complete part is a, b and U+00E9: 1 + 1 + 2 = 4 bytes and 3 characters. The unfinished E3
  // 81 at the end is accepted but not counted, so the two fields describe a prefix that ends on a
  // character boundary.
  EXPECT_EQ(c.valid_utf8_bytes, 4);
  EXPECT_EQ(c.valid_utf8_chars, 3);
}

TEST_F(Coding, Utf8DetectorReadsRawBytesOfMultibyteText) {
  // The raw byte 0xC3 then the raw byte 0xA9 (internal C1 83, C0 A9... as two-byte forms).
  std::string raw = "\xC1\x83\xC0\xA9";
  coding_system c = reading("ut-u8", raw, true, true);
  detection_info info = {0, 0, 0};
  EXPECT_TRUE(detect_coding_utf_8(&c, &info));
  // Unwrapped, the two raw bytes are C3 A9, a valid two-byte sequence, so the text is found to be
  // UTF-8.
  EXPECT_EQ(info.found & 0xC0, 0xC0);
  // A character that is no byte rejects as a continuation byte and marks the source invalid.
  std::string not_a_byte = "\xC1\x83\xC3\xA9";
  c = reading("ut-u8", not_a_byte, true, true);
  // Cleared so that the error name checked below must come from this call.
  Vlast_code_conversion_error = Qnil;
  info = {0, 0, 0};
  EXPECT_FALSE(detect_coding_utf_8(&c, &info));
  EXPECT_EQ(c.result, unsigned(result_invalid_source));
  EXPECT_EQ(repr(Vlast_code_conversion_error), "invalid-source");
}

TEST_F(Coding, Utf16Detector) {
  // Each unit has its low byte first and a zero second. The low bytes run through 180 different
  // values, so the even offsets vary far too much to be the high bytes of big-endian text, and
  // 0x1E00 leaves just the unmarked little-endian category open.
  std::string le_dispersed, be_text;
  for (int i = 0; i < 200; i++) {
    le_dispersed += char(0x20 + i % 180);
    le_dispersed += '\0';
  }
  // The explicit length is needed: "\0" as a plain C string would be empty. Only 26 values occur
  // at the odd offsets, too few to exclude either byte order, so 0x0E00 rejects just the
  // categories that need a mark.
  for (int i = 0; i < 40; i++) be_text += std::string("\0", 1) + char('a' + i % 26);
  check_rows(detect_coding_utf_16, utf_16_categories,
             {{"ut-u16-big", "\xFF\xFE" "a", false, true, 0x0A00, 0x3400},
              {"ut-u16-big", "\xFE\xFF\0a", true, true, 0x0600, 0x3800},
              // An odd length cannot be UTF-16 once the text is complete.
              {"ut-u16-big", "\xFF\xFE" "a", true, false, 0, 0x3E00},
              {"ut-u16-big", "", true, true, 0, 0},
              // Many values at even offsets: not big-endian.
              {"ut-u16-big", le_dispersed, true, true, 0, 0x1E00},
              {"ut-u16-big", be_text, true, true, 0, 0x0E00}});
}

// Bytes A0 to DF stand alone, as in the first row. A lead byte such as 81 needs a second byte from
// 40 upwards other than 7F, hence the refusals of 3F and 7F on either side of the allowed values.
// A lead byte at the end is refused in the last block and left open otherwise.
TEST_F(Coding, ShiftJisDetector) {
  check_rows(detect_coding_sjis, 1 << coding_category_sjis,
             {{"ut-sjis", "\xA0\xB1\xDF", true, true, 0x8000, 0},
              {"ut-sjis", "ab\x81\x40\xEF\xFC", true, true, 0x8000, 0},
              {"ut-sjis", "plain", true, true, 0, 0},
              {"ut-sjis", "\x80", true, false, 0, 0x8000},
              {"ut-sjis", "\x81\x7F", true, false, 0, 0x8000},
              {"ut-sjis", "\x81\x3F", true, false, 0, 0x8000},
              // Three charsets: no two-byte code starts above 0xEF.
              {"ut-sjis", "\xF0\x40", true, false, 0, 0x8000},
              {"ut-sjis", "\x81", true, false, 0, 0x8000},
              {"ut-sjis", "\x81", false, true, 0, 0}});
}

TEST_F(Coding, Big5Detector) {
  check_rows(detect_coding_big5, 1 << coding_category_big5,
             {{"ut-big5", "\xA4\x40\xA4\xFE", true, true, 0x10000, 0},
              {"ut-big5", "\xA4", true, false, 0, 0x10000},
              {"ut-big5", "\xA4", false, true, 0, 0},
              // A bad second byte ends the detector without ruling Big5 out.
              {"ut-big5", "\xA4\x7F", true, false, 0, 0},
              {"ut-big5", "\xA4\xA0", true, false, 0, 0},
              {"ut-big5", "\x80\x40", true, false, 0, 0x10000}});
}

// The byte 80 opens a composition, which needs at least four bytes from A0 up: four are enough in
// the first row, three are not in the second. 92 and 9A each take two more bytes, agreeing with
// the total of 3 that IsoCodeClasses checks for 9A. An escape byte rules the form out.
TEST_F(Coding, LegacyFormDetector) {
  int bit = 1 << coding_category_rerid_vomb;
  check_rows(detect_coding_rerid_vomb, bit,
             {{"ut-vomb", "\x80\xA0\xA0\xA0\xA0" "a", true, true, bit, 0},
              {"ut-vomb", "\x80\xA0\xA0\xA0" "a", true, false, 0, bit},
              // A second composition right after the first.
              {"ut-vomb", "\x80\xA1\xA1\xA1\xA1\x80\xA2\xA2\xA2\xA2" "b", true, true, bit, 0},
              {"ut-vomb", "\x92\xA1\xA1", true, true, bit, 0},
              {"ut-vomb", "\x92\xA1\x41", true, false, 0, bit},
              {"ut-vomb", "\x9A\xA0\xA1", true, true, bit, 0},
              {"ut-vomb", "\x92\xA1", true, false, 0, bit},
              {"ut-vomb", "\x92\xA1", false, true, 0, 0},
              {"ut-vomb", "a\x1B", true, false, 0, bit},
              {"ut-vomb", "plain", true, true, 0, 0}});
}

TEST_F(Coding, CharsetDetectorWithLatinCheck) {
  int bit = 1 << coding_category_charset;
  check_rows(detect_coding_charset, bit,
             {{"iso-8859-ut", "caf\xE9", true, true, bit, 0},
              {"iso-8859-ut", "plain", true, true, 0, 0},
              {"iso-8859-ut", "\x85", true, false, 0, bit}});
  // The byte 85 is a control code in this charset and is refused by default. An entry in the extra
  // code table makes the same byte count as text; the row above shows that the entry is nil at the
  // start, so nil restores it.
  ASET(Vlatin_extra_code_table, 0x85, Qt);
  check_rows(detect_coding_charset, bit, {{"iso-8859-ut", "\x85", true, true, bit, 0}});
  ASET(Vlatin_extra_code_table, 0x85, Qnil);
}

// The masks have one bit per category, 0x3F for all six. ESC ( B names ASCII, which both seven-bit
// systems have, so 0x12 is found; ESC $ B names ut-kanji, which category 1 does not list, so 0x10
// is left. Four GR bytes fit categories 2 and 3, giving 0x0C, whereas a run of three drops the
// two-byte category 3 and leaves 0x04.
TEST_F(Coding, Iso2022Detector) {
  // Category 1 is ut-iso7 over ASCII, 4 ut-iso7-lock and 3 ut-iso8 over ASCII
  // and ut-kanji; 0, 2 and 5 have no coding system.
  check_rows(detect_coding_iso_2022, iso_categories,
             {{"undecided", "\x1B(Babc", true, true, 0x12, 0x2D},
              {"undecided", "\x1B$Bxx\x1B(B", true, true, 0x10, 0x2F},
              // SO without a designation: only the shift forms remain.
              {"undecided", "\x0E" "a\x0F", true, true, 0, 0x0F},
              // A lone SS2 with no single-shifting form and no Latin extra code.
              {"undecided", "\x8E", true, false, 0, 0x3F},
              {"undecided", "\xA4\xA2\xA4\xA2", true, true, 0x0C, 0x13},
              // An odd run of GR bytes ended early cannot be two-byte codes.
              {"undecided", "\xA4\xA2\xA4" "a", true, true, 0x04, 0x1B},
              {"undecided", "\x1B$", true, false, 0, 0x3F},
              {"undecided", "\x1B$", false, true, 0, 0}});
  // With the variable on, escape sequences count neither for nor against a category, so the text
  // that found 0x10 above now leaves both masks empty.
  inhibit_iso_escape_detection = true;
  check_rows(detect_coding_iso_2022, iso_categories, {{"undecided", "\x1B$Bxx", true, true, 0, 0}});
  inhibit_iso_escape_detection = false;
}

// A plain LF among other line ends decides for LF, since converting would lose the CRs that stand
// beside it; CR mixed with CRLF comes out as CRLF in either order. For UTF-16 both bytes of a unit
// are looked at in the order of the category: read as little-endian, the unit 00 0A is U+0A00 and
// no line end.
TEST_F(Coding, DetectEolMixes) {
  struct {
    std::string bytes;
    int category, kind;
  } rows[] = {
      {"a\nb\n", coding_category_raw_text, eol_seen_lf},
      {"a\r\nb\r\n", coding_category_raw_text, eol_seen_crlf},
      {"a\rb\r", coding_category_raw_text, eol_seen_cr},
      {"a\r\nb\nc\r\n", coding_category_raw_text, eol_seen_lf},
      {"a\rb\r\nc\r\n", coding_category_raw_text, eol_seen_crlf},
      {"a\r\nb\rc\r\n", coding_category_raw_text, eol_seen_crlf},
      // Only three line ends are looked at.
      {"1\r\n2\r\n3\r\n4\n", coding_category_raw_text, eol_seen_crlf},
      {"none", coding_category_raw_text, eol_seen_none},
      {std::string("a\0\n\0", 4), coding_category_utf_16_le, eol_seen_lf},
      {std::string("a\0\r\0\n\0", 6), coding_category_utf_16_le_nosig, eol_seen_crlf},
      {std::string("\0a\0\n", 4), coding_category_utf_16_be, eol_seen_lf},
      {std::string("\0a\0\n", 4), coding_category_utf_16_le, eol_seen_none},
      {std::string("\0\r\0\n", 4), coding_category_utf_16_be_nosig, eol_seen_crlf},
  };
  for (auto &r : rows)
    EXPECT_EQ(detect_eol(reinterpret_cast<const unsigned char *>(r.bytes.data()), intptr_t(r.bytes.size()),
                         r.category),
              r.kind)
        << testing::PrintToString(r.bytes) << " " << r.category;
}

TEST_F(Coding, AsciiAndUtf8PreScans) {
  struct {
    const char *coding;
    std::string bytes;
    // The first count is the length in bytes of the leading ASCII part, the second the characters
    // of the whole text, or -1 when it cannot be taken as UTF-8. For "a\n\xC3\xA9z" they are 2 and
    // 4. The surrogate, overlong and too large sequences have a z behind them, so that the
    // held-back last byte is not what refuses them.
    intptr_t ascii, utf8_chars;
    int eol;
  } rows[] = {
      {"undecided", "ab\r\ncd\r", 7, 6 + 1, eol_seen_crlf | eol_seen_cr},
      {"undecided-unix", "ab\r\ncd\r", 7, 7, eol_seen_lf},
      {"undecided", "a\n\xC3\xA9z", 2, 4, eol_seen_lf},
      {"undecided", "\xE3\x81\x82z", 0, 2, 0},
      // The last byte is held back: a text ending in a multi-byte sequence is not taken.
      {"undecided", "z\xC3\xA9", 1, -1, 0},
      {"undecided", "\xED\xA0\x80z", 0, -1, 0},
      {"undecided", "\xE0\x80\x80z", 0, -1, 0},
      {"undecided", "\xF4\x90\x80\x80z", 0, -1, 0},
  };
  for (auto &r : rows) {
    coding_system c = reading(r.coding, r.bytes);
    c.eol_seen = 0;
    EXPECT_EQ(check_ascii(&c), r.ascii) << testing::PrintToString(r.bytes);
    EXPECT_EQ(check_utf_8(&c), r.utf8_chars) << testing::PrintToString(r.bytes);
    // The line ends recorded while scanning matter only if the text was accepted, so a refused row
    // is not held to its eol value.
    if (r.utf8_chars >= 0) {
      EXPECT_EQ(int(c.eol_seen), r.eol) << testing::PrintToString(r.bytes);
    }
  }
}

// Detection replaces the base but keeps a line end that is already fixed: undecided-dos becomes
// ut-iso8-dos. The three bytes E3 81 82 are an odd run and cannot be two-byte codes, which is why
// they reach utf-8 although C3 A9 does not. Plain ASCII gives no evidence and leaves undecided as
// it was.
TEST_F(Coding, DetectCodingOnARecord) {
  struct {
    const char *coding;
    std::string bytes;
    const char *result;
  } rows[] = {
      {"undecided", std::string("a\0\xE9", 3), "no-conversion"},
      {"undecided", "plain\r\n", "undecided"},
      {"undecided-unix", "plain\r\n", "undecided-unix"},
      // Category iso-8-2 comes before utf-8 here, and takes an even run of GR bytes.
      {"undecided", "\xC3\xA9\n", "ut-iso8"},
      {"undecided-dos", "\xC3\xA9\n", "ut-iso8-dos"},
      {"undecided", "\xE3\x81\x82\n", "ut-u8"},
      {"ut-u8-auto", "\xEF\xBB\xBF" "a", "ut-u8-sig"},
      {"ut-u8-auto", "\xC3\xA9", "ut-u8"},
      {"ut-u8-auto", "ascii", "ut-u8"},
      {"ut-u8-auto-mac", "\xEF\xBB\xBF" "a", "ut-u8-sig-mac"},
      {"ut-u16-little", "\xFF\xFE", "ut-u16-little"},
  };
  for (auto &r : rows) {
    coding_system c = reading(r.coding, r.bytes);
    // Assigned and not or-ed, so the check after the call can compare the whole mode: detection
    // must hand it back unchanged.
    c.mode = last_block | selective_display;
    detect_coding(&c);
    EXPECT_EQ(name_of(c.id), r.result) << testing::PrintToString(r.bytes);
    EXPECT_EQ(c.mode, unsigned(last_block | selective_display));
  }
  std::string crlf = "plain\r\nline\r\n";
  coding_system c = reading("undecided", crlf);
  detect_coding(&c);
  EXPECT_EQ(int(c.eol_seen), eol_seen_crlf);
  // A NUL next to a high byte gave no-conversion in the first row above. With the variable on the
  // NUL no longer decides, and the test leaves open which text coding is chosen instead.
  inhibit_null_byte_detection = true;
  std::string nul = std::string("a\0\xE9", 3);
  c = reading("undecided", nul);
  detect_coding(&c);
  EXPECT_NE(name_of(c.id), "no-conversion");
  inhibit_null_byte_detection = false;
}

// Composition escapes mark every ISO category found, iso-7 among them
// although it has no coding system here: detection takes the first one
// by priority that has.
TEST_F(Coding, DetectionSkipsCategoriesWithoutCodingSystem) {
  ASSERT_LT(coding_categories[coding_category_iso_7].id, 0);
  // The expected name is worked out from the current priorities instead of being written down,
  // because other tests can change the order. The ISO categories are the lowest numbers, up to
  // iso_8_else, and the loop ends at the first that has a coding system.
  std::string want = "undecided";
  for (int i = 0; i < coding_category_raw_text && want == "undecided"; i++) {
    int cat = coding_priorities[i];
    if (cat <= coding_category_iso_8_else && coding_categories[cat].id >= 0) want = name_of(coding_categories[cat].id);
  }
  ASSERT_NE(want, "undecided");
  // The literal is split because a hex escape takes every hex digit that follows: "\x1B0ab" would
  // be read as a single, far too large, escape. The same split protects the letters after the
  // byte-order marks elsewhere.
  std::string composed = "\x1B" "0ab\x1B" "1";
  coding_system c = reading("undecided", composed);
  detect_coding(&c);
  EXPECT_EQ(name_of(c.id), want);
}

TEST_F(Coding, AdjustEolType) {
  // With no line end seen the call returns the vector of subsidiaries and leaves the record
  // undecided. CRLF together with CR settles on dos and moves the id to ut-u8-dos; a later LF then
  // changes nothing, since a decided type is not revised.
  coding_system c = setup("ut-u8");
  EXPECT_EQ(repr(adjust_coding_eol_type(&c, 0)), "[ut-u8-unix ut-u8-dos ut-u8-mac]");
  EXPECT_EQ(repr(adjust_coding_eol_type(&c, eol_seen_crlf | eol_seen_cr)), "dos");
  EXPECT_EQ(name_of(c.id), "ut-u8-dos");
  EXPECT_EQ(repr(adjust_coding_eol_type(&c, eol_seen_lf)), "dos");  // decided now
  c = setup("ut-u8");
  // LF wins over CRLF here too, in line with detect_eol on mixed text.
  EXPECT_EQ(repr(adjust_coding_eol_type(&c, eol_seen_lf | eol_seen_crlf)), "unix");
}

// "raw" keeps the line end while dropping the text conversion, and returns a system that is
// already raw as it is. "inherit" fills in an open line end from the parent, or unix if the parent
// is nil or open itself, and leaves a fixed one alone. "complement" makes an undecided text
// conversion concrete from the process default and an open line end unix.
TEST_F(Coding, DerivedCodingSystems) {
  struct {
    const char *fn, *arg, *parent, *result;
  } rows[] = {
      {"raw", "nil", nullptr, "raw-text"},
      {"raw", "ut-u8", nullptr, "raw-text"},
      {"raw", "ut-u8-dos", nullptr, "raw-text-dos"},
      {"raw", "ut-raw-mac", nullptr, "ut-raw-mac"},
      {"inherit", "ut-u8", "ut-raw-mac", "ut-u8-mac"},
      {"inherit", "ut-u8", "nil", "ut-u8-unix"},
      {"inherit", "ut-u8", "ut-raw", "ut-u8-unix"},
      {"inherit", "ut-u8-dos", "ut-raw-mac", "ut-u8-dos"},
      {"complement", "ut-u8-unix", nullptr, "ut-u8-unix"},
      {"complement", "undecided-dos", nullptr, "ut-u8-dos"},
      {"complement", "ut-u8", nullptr, "ut-u8-unix"},
  };
  // The cdr is the encoding half, the one the "complement" row for undecided-dos draws on to
  // become ut-u8-dos.
  Vdefault_process_coding_system = Fcons(Qnil, intern("ut-u8"));
  for (auto &r : rows) {
    lisp_object arg = intern(r.arg);
    // The conditional evaluates intern(r.parent) for the "inherit" rows alone, so the null parent
    // of the other rows is not touched.
    lisp_object got = !std::strcmp(r.fn, "raw")       ? raw_text_coding_system(arg)
                      : !std::strcmp(r.fn, "inherit") ? coding_inherit_eol_type(arg, intern(r.parent))
                                                      : complement_process_encoding_system(arg);
    EXPECT_EQ(repr(got), r.result) << r.fn << " " << r.arg;
  }
  Vdefault_process_coding_system = Qnil;
  EXPECT_TRUE(signals_matching([] { coding_inherit_eol_type(intern("ut-not-one"), Qnil); }, "coding-system"));
  EXPECT_TRUE(signals_matching([] { coding_system_charset_list(intern("ut-not-one")); }, "coding-system"));
}

TEST_F(Coding, PreferredCodingSystem) {
  // The top category here is iso-7, which has no coding system in this world.
  ASSERT_LT(coding_categories[coding_priorities[0]].id, 0);
  // The answer is nil although categories further down do have coding systems: unlike detection,
  // this function does not move on to the next category.
  EXPECT_TRUE(NILP(preferred_coding_system()));
  // The new order stays in force for whatever runs later in the process. DetectCodingOnARecord
  // counts on iso-8-2 coming before utf-8, so it has to run ahead of this test.
  define("(set-coding-system-priority 'ut-u8)");
  EXPECT_EQ(repr(preferred_coding_system()), "ut-u8");
}

TEST_F(Coding, CharBytesCache) {
  int len;
  // The returned pointer leads into the cache entry and not to a copy. It is good until the entry
  // is reused, so a caller that needs the bytes for longer has to copy them.
  const unsigned char *a = get_char_bytes(0xE9, &len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(a), 2), "\xC3\xA9");
  const unsigned char *b = get_char_bytes(0x3042, &len);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 3), "\xE3\x81\x82");
  EXPECT_EQ(get_char_bytes(0xE9, &len), a);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(get_char_bytes(0x3042, &len), b);
  // A third character takes the entry used longest ago.
  const unsigned char *c = get_char_bytes('x', &len);
  // The last uses were U+00E9 and then U+3042, which makes the entry behind a the older one. From
  // here on a points at the byte of x, while b still holds its three bytes.
  EXPECT_EQ(c, a);
  EXPECT_EQ(len, 1);
}

}  // namespace

namespace {

// The rows take the edges of each range. 20 and 7F, like A0 and FF, have classes of their own
// because they are graphic characters only in 96-character sets, so their meaning depends on what
// is designated.
TEST_F(Coding, IsoCodeClasses) {
  struct {
    int byte, cls;
  } rows[] = {{0x00, class_c0},        {0x0E, class_shift_out},   {0x0F, class_shift_in},
              {0x19, class_ss2_7bit},  {0x1B, class_escape},      {0x1F, class_c0},
              {0x20, class_space_or_del}, {0x7F, class_space_or_del}, {0x21, class_gl_graphic},
              {0x7E, class_gl_graphic}, {0x80, class_c1},         {0x8E, class_ss2},
              {0x8F, class_ss3},       {0x9B, class_csi},         {0x9F, class_c1},
              {0xA0, class_a0_or_ff},  {0xFF, class_a0_or_ff},    {0xA1, class_gr_graphic},
              {0xFE, class_gr_graphic}};
  for (auto &r : rows) EXPECT_EQ(iso_code_class[r.byte], r.cls) << r.byte;
  // The table gives the whole length of a sequence by its leading byte, that byte included.
  EXPECT_EQ(rerid_vomb_bytes[0x9A], 3);
  EXPECT_EQ(rerid_vomb_bytes[0x9D], 4);
  EXPECT_EQ(rerid_vomb_bytes[0xA0], 1);
}

TEST_F(Coding, TranslationTables) {
  // A translation table with 3 in its second extra slot needs lookups of 3 characters.
  define("(progn (setq ut-own (make-char-table 'translation-table)) (set-char-table-extra-slot ut-own 1 3)"
         " (setq ut-std (make-char-table 'translation-table)) (put 'ut-named 'translation-table ut-own) nil)");
  define("(progn (coding-system-put 'ut-raw :encode-translation-table 'ut-named) nil)");
  // The attribute holds the symbol ut-named, but the lookups below return the table itself, found
  // through the symbol's translation-table property.
  lisp_object attrs = coding_id_attrs(coding_system_id(intern("ut-raw")));
  lisp_object own = Fsymbol_value(intern("ut-own")), std_table = Fsymbol_value(intern("ut-std"));
  // Starts at -1, a value the function does not produce here, so a lookup that failed to write it
  // would show.
  int longest = -1;
  EXPECT_EQ(get_translation_table(attrs, true, &longest), own);
  EXPECT_EQ(longest, 3);
  EXPECT_TRUE(NILP(get_translation_table(attrs, false, &longest)));
  // No table still means a lookup of one character; 0 is kept for translation being switched off,
  // as checked further down.
  EXPECT_EQ(longest, 1);
  // The standard table comes after the coding system's own.
  Vstandard_translation_table_for_encode = std_table;
  // Two tables come back as a list in the order they are to be applied, and the lookup length is
  // the larger of theirs, 3 from ut-own. With one table the result is that table, not a list, so
  // callers must handle both shapes.
  lisp_object both = get_translation_table(attrs, true, &longest);
  EXPECT_EQ(repr(Flength(both)), "2");
  EXPECT_EQ(XCAR(both), own);
  EXPECT_EQ(XCAR(XCDR(both)), std_table);
  EXPECT_EQ(longest, 3);
  Vstandard_translation_table_for_decode = std_table;
  // The length may be left out by passing a null pointer.
  EXPECT_EQ(get_translation_table(attrs, false, nullptr), std_table);
  Venable_character_translation = Qnil;
  EXPECT_TRUE(NILP(get_translation_table(attrs, true, &longest)));
  EXPECT_EQ(longest, 0);
  Venable_character_translation = Qt;
  // The standard tables apply to every coding system, and ut-raw is used by other tests, so both
  // the variables and the attribute go back to nil.
  Vstandard_translation_table_for_encode = Vstandard_translation_table_for_decode = Qnil;
  define("(progn (coding-system-put 'ut-raw :encode-translation-table nil) nil)");
}

}  // namespace
