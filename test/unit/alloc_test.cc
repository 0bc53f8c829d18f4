// The allocator: block layouts and free lists, native memory and its failure
// paths, the constructors and their Lisp primitives, pure storage and the
// heap block index.  Every test ends with the heap checker.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "intervals.h"
#include "itree.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "pdumper.h"

namespace {

// Exercises the allocator from record sizes up to memory exhaustion. The tests share one heap, so
// they compare counters and block counts before and after a step instead of expecting absolute
// numbers, and they put back the global variables they change. Failures are provoked with
// alloc_inject_failure, and fail_with collects what they leave behind. Steps that end the process,
// limit its memory or overflow pure storage run in a child through EXPECT_EXIT, so the shared heap
// stays usable for the tests that follow.
class Alloc : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
  void TearDown() override { EXPECT_STREQ(nullptr, check_heap(nullptr)); }
};
using AllocDeathTest = Alloc;

// Takes a snapshot of the heap's counts. It runs the checker too, so it belongs only at points
// where the heap is consistent.
heap_census census() {
  heap_census c;
  EXPECT_STREQ(nullptr, check_heap(&c));
  return c;
}

// Goes by the byte count, so embedded NULs survive and multibyte strings compare by their stored
// bytes.
std::string bytes_of(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }

// A plain vector whose record takes NBYTES bytes.
lisp_object vector_of_bytes(ptrdiff_t nbytes) { return make_vector(nbytes / 8 - 1, Qnil); }

// An address in no registered block finds the sentinel mem_z instead of null, so this can be read
// for it as well; the interval test relies on that.
mem_type block_type(const void *p) { return mem_find(p)->type; }

// ERR is (wrong-type-argument PREDICATE VALUE), VALUE being the very object.
::testing::AssertionResult is_wrong_type(lisp_object err, lisp_object predicate, lisp_object value) {
  // The pieces are tested from the outside in, so an error of another shape is printed and not
  // taken apart. EQ demands the same object, which a printed form could not show.
  lisp_object data = CONSP(err) ? XCDR(err) : Qnil;
  if (CONSP(err) && EQ(XCAR(err), Qwrong_type_argument) && CONSP(data) && EQ(XCAR(data), predicate) &&
      CONSP(XCDR(data)) && EQ(XCAR(XCDR(data)), value) && NILP(XCDR(XCDR(data))))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "signalled " << repr(err);
}

// The printed form of the error a failed allocation signals while Vmemory_signal_data has its
// usual value.
const char memory_error[] = "(error \"Memory exhausted--use M-x save-some-buffers then exit and restart Rerid\")";

// What a failing BODY left: its error, and whether memory-full was set and
// the countdown lowered.  BODY runs with a high countdown and memory-full
// nil; both, and the failure injection, are reset afterwards.
struct memory_failure {
  lisp_object error;
  bool memory_full, countdown_lowered;
};
memory_failure fail_with(const std::function<void()> &body) {
  intmax_t countdown = consing_until_gc;
  // High enough that consing cannot bring it down to the limit tested below: even a body making
  // 2^22 conses of 16 bytes uses 2^26 of these 2^30 bytes. A low value afterwards was therefore
  // set by the failure path.
  consing_until_gc = intmax_t(1) << 30;
  lisp_object err = error_from(body);
  // A failure the body did not use up would otherwise strike some later, unrelated allocation.
  alloc_inject_failure(0, 0);
  memory_failure f{err, !NILP(Vmemory_full), consing_until_gc <= 32744};
  Vmemory_full = Qnil;
  consing_until_gc = countdown;
  return f;
}

// ---------------------------------------------------------------------------
// Layouts.

TEST_F(Alloc, VectorlikeNbytesByKind) {
  // Five slots of 8 bytes and the 8-byte header make 48.
  vectorlike_header plain{5};
  EXPECT_EQ(vectorlike_nbytes(&plain), 48);
  vectorlike_header pseudo{pseudovector_header(PVEC_MARKER, 0, 5)};
  EXPECT_EQ(vectorlike_nbytes(&pseudo), 48);
  // The Lisp slots and the other slots add up, 8 + (1 + 2) * 8 = 32, and the mark bit must not be
  // read as part of the size.
  vectorlike_header mixed{pseudovector_header(PVEC_OVERLAY, 1, 2) | ARRAY_MARK_FLAG};
  EXPECT_EQ(vectorlike_nbytes(&mixed), 32);
  // A bit vector takes 16 bytes and one 8-byte word per 64 bits begun: 65 bits need two words, 16
  // + 16 = 32, and 200 need four, 16 + 32 = 48.
  struct {
    intmax_t bits;
    ptrdiff_t nbytes;
  } cases[] = {{0, 16}, {1, 24}, {64, 24}, {65, 32}, {200, 48}};
  for (auto c : cases) EXPECT_EQ(vectorlike_nbytes(XVECTORLIKE(make_uninit_bool_vector(c.bits))), c.nbytes) << c.bits;
}

// Nine true bits fill the first byte and the lowest bit of the second, giving ff 01; the rest of
// the word must be zero although the data held garbage before. With 66 bits the second word starts
// with 03.
TEST_F(Alloc, BoolVectorFillKeepsTrailingBitsZero) {
  struct {
    intmax_t bits;
    bool init;
    std::vector<unsigned char> word_bytes;  // every byte of the data words
  } cases[] = {
      {9, true, {0xff, 0x01, 0, 0, 0, 0, 0, 0}},
      {9, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {8, true, {0xff, 0, 0, 0, 0, 0, 0, 0}},
      {64, true, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {66, true, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x03, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (auto &c : cases) {
    lisp_object v = make_uninit_bool_vector(c.bits);
    std::memset(bool_vector_uchar_data(v), 0x5a, c.word_bytes.size());  // garbage the fill must clear
    EXPECT_EQ(bool_vector_fill(v, c.init ? Qt : Qnil), v);
    std::vector<unsigned char> got(bool_vector_uchar_data(v), bool_vector_uchar_data(v) + c.word_bytes.size());
    EXPECT_EQ(got, c.word_bytes) << c.bits << " bits, init " << c.init;
  }
  lisp_object empty = make_uninit_bool_vector(0);
  EXPECT_EQ(bool_vector_fill(empty, Qt), empty);
  EXPECT_EQ(bool_vector_size(empty), 0);
}

TEST_F(Alloc, BoolVectorPrimitives) {
  // Argument i becomes bit i, counted from the lowest: arguments 0 and 3 give 0x09 in the first
  // byte, and argument 8 is bit 0 of the second.
  lisp_object args[] = {Qt, Qnil, Qnil, make_fixnum(0), Qnil, Qnil, Qnil, Qnil, Qt};
  lisp_object v = Fbool_vector(9, args);
  EXPECT_EQ(bool_vector_uchar_data(v)[0], 0x09);
  EXPECT_EQ(bool_vector_uchar_data(v)[1], 0x01);
  // (bool-vector) is a fresh object every time, unlike the empty vector.
  lisp_object e1 = Fbool_vector(0, nullptr), e2 = Fbool_vector(0, nullptr);
  EXPECT_NE(e1, e2);
  EXPECT_TRUE(BOOL_VECTOR_P(e1) && bool_vector_size(e1) == 0);
  lisp_object m = Fmake_bool_vector(make_fixnum(9), Qt);
  EXPECT_EQ(bool_vector_uchar_data(m)[1], 0x01);
}

// ---------------------------------------------------------------------------
// Vector blocks and free lists.

TEST_F(Alloc, VectorBlockBoundary) {
  // 254 slots and the header take 2040 bytes and still go into a shared vector block; 255 slots
  // take 2048 and get a block of their own.
  struct {
    ptrdiff_t slots;
    mem_type type;
  } cases[] = {{1, MEM_TYPE_VECTOR_BLOCK}, {254, MEM_TYPE_VECTOR_BLOCK}, {255, MEM_TYPE_VECTORLIKE}, {1000, MEM_TYPE_VECTORLIKE}};
  for (auto c : cases) {
    intmax_t countdown = consing_until_gc, cells = vector_cells_consed;
    lisp_object v = make_vector(c.slots, make_fixnum(7));
    EXPECT_EQ(block_type(XVECTOR(v)), c.type) << c.slots;
    EXPECT_EQ(mem_find(XVECTOR(v)), mem_find(&XVECTOR(v)->contents[c.slots - 1])) << "one block holds the record";
    // The countdown to the next collection is charged for the header as well, while
    // vector_cells_consed counts the slots alone.
    EXPECT_EQ(countdown - consing_until_gc, 8 * (c.slots + 1));
    EXPECT_EQ(vector_cells_consed - cells, c.slots);
    EXPECT_EQ(ASIZE(v), c.slots);
    EXPECT_EQ(AREF(v, c.slots - 1), make_fixnum(7));
  }
}

// Take exact-size chunks off list I until it is empty (exact takes never
// add to a list).
void drain_list(int i, ptrdiff_t nbytes) {
  while (census().vector_free_chunks[i]) vector_of_bytes(nbytes);
}

// A record of 2032 bytes at the start of a fresh vector block, whose rest is
// then one 2056-byte chunk, the only one on list 255; list 253 is empty.
lisp_object record_in_fresh_block() {
  // List i holds chunks of 16 + 8 * i bytes, so 253 means 2040 and 255 means 2056. A round may be
  // served from an older chunk, so the search goes on until the number of blocks has risen by one.
  // The guard bounds it, and nil tells the caller that it failed.
  for (int guard = 0; guard < 100000; guard++) {
    // A leftover 2040-byte chunk would fit the callers' next request exactly and keep them from
    // splitting the fresh one.
    drain_list(253, 2040);
    heap_census c = census();
    lisp_object v = vector_of_bytes(2032);  // a new block once lists 252, 254 and 255 are empty
    heap_census after = census();
    if (after.vector_blocks == c.vector_blocks + 1 && after.vector_free_chunks[253] == 0) return v;
  }
  return Qnil;
}

// The address just past the record, where the rest of the chunk it was cut from begins.
char *record_end(lisp_object v) { return reinterpret_cast<char *>(XVECTOR(v)) + vectorlike_nbytes(XVECTORLIKE(v)); }

// Splitting the 2056-byte chunk for a 2040-byte record leaves exactly 16
// bytes, which go on list 0 and serve the next 16-byte request first.
TEST_F(Alloc, ListTwoFiftyFiveAndSixteenByteRemainder) {
  lisp_object first = record_in_fresh_block();
  ASSERT_FALSE(NILP(first));
  heap_census before = census();
  // With a second chunk on this list the addresses compared below would not be determined.
  ASSERT_EQ(before.vector_free_chunks[255], 1);

  lisp_object split = vector_of_bytes(2040);
  heap_census after = census();
  EXPECT_EQ(reinterpret_cast<char *>(XVECTOR(split)), record_end(first));
  EXPECT_EQ(after.vector_free_chunks[255], 0);
  EXPECT_EQ(after.vector_free_chunks[0], before.vector_free_chunks[0] + 1);

  // One slot and the header are 16 bytes, an exact fit for what the split left.
  lisp_object tiny = make_vector(1, Qt);
  EXPECT_EQ(reinterpret_cast<char *>(XVECTOR(tiny)), record_end(split));
  EXPECT_EQ(census().vector_free_chunks[0], before.vector_free_chunks[0]);
}

// A split never leaves less than 16 bytes: a 24-byte request skips a 32-byte
// chunk, even on the list inserted last.
TEST_F(Alloc, SplitSearchLeavesAtLeastSixteenBytes) {
  lisp_object first = record_in_fresh_block();
  ASSERT_FALSE(NILP(first));
  // Empties the lists that fit exactly, 2024 bytes on 251 and 24 bytes on 1, so that both requests
  // below have to split a larger chunk.
  drain_list(251, 2024);
  drain_list(1, 24);
  lisp_object v = vector_of_bytes(2024);  // splits the 2056-byte chunk: 32 bytes go on list 2
  EXPECT_EQ(reinterpret_cast<char *>(XVECTOR(v)), record_end(first));
  // A 56-byte chunk split for 24 bytes would put 32 on list 2 as well.
  for (int i = 3; i <= 5; i++) drain_list(i, 16 + 8 * i);
  heap_census before = census();
  ASSERT_GE(before.vector_free_chunks[2], 1);

  lisp_object w = vector_of_bytes(24);
  // Cutting 24 bytes from the 32-byte chunk behind v would leave 8, too little for a record, so
  // the request must be served elsewhere and list 2 keep its length.
  EXPECT_NE(reinterpret_cast<char *>(XVECTOR(w)), record_end(v));
  EXPECT_EQ(census().vector_free_chunks[2], before.vector_free_chunks[2]);
}

TEST_F(Alloc, PseudovectorHeaderAndZeroing) {
  // Asks for five slots, of which two are Lisp slots and the first three are to be cleared. The
  // header records 2 and the remaining 5 - 2 = 3, and the size is 8 + 5 * 8 = 48.
  vectorlike_header *h = allocate_pseudovector(5, 2, 3, PVEC_OTHER);
  auto *v = reinterpret_cast<lisp_vector *>(h);
  EXPECT_TRUE(PSEUDOVECTOR_TYPEP(h, PVEC_OTHER));
  EXPECT_EQ(h->size & PSEUDOVECTOR_SIZE_MASK, 2);
  EXPECT_EQ((h->size & PSEUDOVECTOR_REST_MASK) >> PSEUDOVECTOR_SIZE_BITS, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(v->contents[i], Qnil);
  EXPECT_EQ(vectorlike_nbytes(h), 48);
}

// ---------------------------------------------------------------------------
// Strings.

TEST_F(Alloc, StringDataPlacement) {
  // 1024 bytes is the longest text that still shares a string-data block; one byte more gives the
  // string a block of its own.
  struct {
    ptrdiff_t nbytes;
    bool own_block;
  } cases[] = {{1, false}, {1024, false}, {1025, true}, {5000, true}};
  for (auto c : cases) {
    heap_census before = census();
    lisp_object s = make_uninit_string(c.nbytes);
    heap_census after = census();
    EXPECT_EQ(after.large_sblocks - before.large_sblocks, c.own_block ? 1 : 0) << c.nbytes;
    EXPECT_EQ(SDATA(s)[c.nbytes], 0) << "NUL after the bytes";
  }
}

// An entry is 8 bytes of overhead, the text and its NUL, rounded up to a multiple of 8. So 7 bytes
// take 8 + 7 + 1 = 16, 8 bytes take 17 rounded to 24, and 1024 bytes take 1033 rounded to 1040.
TEST_F(Alloc, StringEntrySizes) {
  struct {
    ptrdiff_t nbytes, entry;
  } cases[] = {{1, 16}, {7, 16}, {8, 24}, {15, 24}, {16, 32}, {1024, 1040}};
  for (auto c : cases) {
    heap_census before = census();
    intmax_t countdown = consing_until_gc, chars = string_chars_consed, strings = strings_consed;
    make_uninit_string(c.nbytes);
    EXPECT_EQ(census().sblock_bytes - before.sblock_bytes, c.entry) << c.nbytes;
    // 32 bytes for the string record come on top, whereas string_chars_consed counts the text
    // alone.
    EXPECT_EQ(countdown - consing_until_gc, 32 + c.entry) << "record plus entry";
    EXPECT_EQ(string_chars_consed - chars, c.nbytes);
    EXPECT_EQ(strings_consed - strings, 1);
  }
}

TEST_F(Alloc, SharedEmptyObjects) {
  // Compared by identity: whichever constructor is used, an empty result is the one shared object,
  // even when the caller passes -1 for the character count.
  lisp_object unibyte[] = {make_string("", 0),
                           make_unibyte_string("", 0),
                           build_string(""),
                           make_uninit_string(0),
                           make_specified_string("", -1, 0, false),
                           make_string_from_bytes("", 0, 0),
                           Fmake_string(make_fixnum(0), make_fixnum('x'), Qnil),
                           make_event_array(0, nullptr)};
  for (lisp_object s : unibyte) EXPECT_EQ(s, empty_unibyte_string);
  // The two kinds stay apart at length zero: filling with 0x3b1 asks for a multibyte string
  // although no character is stored.
  lisp_object multibyte[] = {make_multibyte_string("", 0, 0), make_uninit_multibyte_string(0, 0),
                             make_specified_string("", 0, 0, true),
                             Fmake_string(make_fixnum(0), make_fixnum(0x3b1), Qnil)};
  for (lisp_object s : multibyte) EXPECT_EQ(s, empty_multibyte_string);
  EXPECT_FALSE(STRING_MULTIBYTE(empty_unibyte_string));
  EXPECT_TRUE(STRING_MULTIBYTE(empty_multibyte_string));
  EXPECT_EQ(SCHARS(empty_multibyte_string), 0);

  lisp_object vectors[] = {make_vector(0, Qt), make_nil_vector(0), allocate_vector(0), Fvector(0, nullptr),
                           Fmake_vector(make_fixnum(0), Qnil)};
  for (lisp_object v : vectors) EXPECT_EQ(v, zero_vector);
  EXPECT_EQ(XVECTOR(zero_vector)->header.size, 0);
  EXPECT_TRUE(PURE_P(XVECTOR(zero_vector)) && PURE_P(XSTRING(empty_unibyte_string)) &&
              PURE_P(XSTRING(empty_multibyte_string)));
}

// make_string looks at the bytes to choose the kind. The pair ce b1 is one character, so with x
// there are two in three bytes. A lone ff and the pair c0 80 are not UTF-8, so they give unibyte
// strings with one character per byte.
TEST_F(Alloc, StringConstructorsChooseTheKind) {
  struct {
    const char *bytes;
    ptrdiff_t nbytes, nchars;
    bool multibyte;
  } cases[] = {{"abc", 3, 3, false}, {"\xce\xb1x", 3, 2, true}, {"\xff", 1, 1, false}, {"\xc0\x80", 2, 2, false}};
  for (auto c : cases) {
    lisp_object s = make_string(c.bytes, c.nbytes);
    EXPECT_EQ(STRING_MULTIBYTE(s), c.multibyte) << c.bytes;
    EXPECT_EQ(SCHARS(s), c.nchars) << c.bytes;
    EXPECT_EQ(bytes_of(s), std::string(c.bytes, size_t(c.nbytes)));
  }
  // A count of -1 asks for counting: 61, ce b1 and e2 82 ac are three characters in six bytes. For
  // a unibyte string the count is simply that of the bytes.
  lisp_object counted = make_specified_string("a\xce\xb1\xe2\x82\xac", -1, 6, true);
  EXPECT_EQ(SCHARS(counted), 3);
  EXPECT_TRUE(STRING_MULTIBYTE(counted));
  lisp_object unibyte = make_specified_string("a\xce\xb1", -1, 3, false);
  EXPECT_EQ(SCHARS(unibyte), 3);
  EXPECT_FALSE(STRING_MULTIBYTE(unibyte));
  // Here the counts decide: as many characters as bytes means unibyte, fewer means multibyte.
  EXPECT_FALSE(STRING_MULTIBYTE(make_string_from_bytes("ab", 2, 2)));
  EXPECT_TRUE(STRING_MULTIBYTE(make_string_from_bytes("\xce\xb1", 1, 2)));
  char buf[32];
  EXPECT_EQ(bytes_of(make_formatted_string(buf, "%d-%s", 42, "x")), "42-x");
}

TEST_F(Alloc, MakeString) {
  struct {
    intmax_t length;
    int ch;
    bool multibyte_arg, multibyte;
    ptrdiff_t nchars;
    // Held as std::string so that NUL bytes compare too. The raw byte A0 is stored as c0 a0 and E0
    // as c1 a0: bit 6 of the byte goes into the lead byte and the low six bits into the second.
    std::string bytes;
  } cases[] = {
      {3, 'a', false, false, 3, "aaa"},
      {3, 'a', true, true, 3, "aaa"},
      {2, 0x3b1, false, true, 2, "\xce\xb1\xce\xb1"},
      {5, 0, false, false, 5, std::string(5, '\0')},
      {3, 0, true, true, 3, std::string(3, '\0')},
      {7, 0x800, false, true, 7, [] { std::string s; for (int i = 0; i < 7; i++) s += "\xe0\xa0\x80"; return s; }()},
      {1, 0x10000, false, true, 1, "\xf0\x90\x80\x80"},
      {2, 0x3FFF7F, false, true, 2, "\xf8\x8f\xbf\xbd\xbf\xf8\x8f\xbf\xbd\xbf"},
      {2, 0x3FFFA0, false, true, 2, "\xc0\xa0\xc0\xa0"},  // the raw byte 0xA0
      {1, 0x3FFFE0, false, true, 1, "\xc1\xa0"},
  };
  for (auto &c : cases) {
    lisp_object s = Fmake_string(make_fixnum(c.length), make_fixnum(c.ch), c.multibyte_arg ? Qt : Qnil);
    // A character beyond ASCII makes the string multibyte whatever the argument says; the argument
    // matters for ASCII and NUL.
    EXPECT_EQ(STRING_MULTIBYTE(s), c.multibyte) << std::hex << c.ch;
    EXPECT_EQ(SCHARS(s), c.nchars) << std::hex << c.ch;
    EXPECT_EQ(bytes_of(s), c.bytes) << std::hex << c.ch;
    EXPECT_EQ(SDATA(s)[SBYTES(s)], 0);
  }
}

TEST_F(Alloc, MakeStringErrors) {
  struct {
    std::function<void()> body;
    const char *error;
  } cases[] = {
      {[] { Fmake_string(make_fixnum(-1), make_fixnum('a'), Qnil); }, "(wrong-type-argument wholenump -1)"},
      {[] { Fmake_string(make_fixnum(1), make_fixnum(-1), Qnil); }, "(wrong-type-argument characterp -1)"},
      {[] { Fmake_string(make_fixnum(1), make_fixnum(0x400000), Qnil); }, "(wrong-type-argument characterp 4194304)"},
      // Above the byte limit, and (5-byte characters) past the range of the product.
      {[] { Fmake_string(make_fixnum(MOST_POSITIVE_FIXNUM), make_fixnum(0x3b1), Qnil); },
       "(error \"Maximum string size exceeded\")"},
      {[] { Fmake_string(make_fixnum(MOST_POSITIVE_FIXNUM), make_fixnum(0x3FFF7F), Qnil); },
       "(error \"Maximum string size exceeded\")"},
      {[] { Fmake_symbol(make_fixnum(1)); }, "(wrong-type-argument stringp 1)"},
  };
  for (auto &c : cases) EXPECT_EQ(repr(error_from(c.body)), c.error);
}

// Resizing a character: in place while the entry size stays, else fresh data
// and a dead old entry.
TEST_F(Alloc, ResizeStringData) {
  lisp_object s = make_multibyte_string("a\xce\xb1z", 3, 4);
  unsigned char *data = SDATA(s);
  // Turns the two bytes at offset 1 into three: the tail and its NUL move along, and the result is
  // where the caller must write the new bytes. The entry stays at 16 bytes, since 8 + 4 + 1 and 8
  // + 5 + 1 both round up to that.
  unsigned char *at = resize_string_data(s, 1, 2, 3);  // 4 -> 5 bytes: both 16-byte entries
  EXPECT_EQ(SDATA(s), data);
  EXPECT_EQ(at, data + 1);
  std::memcpy(at, "\xe2\x82\xac", 3);
  EXPECT_EQ(bytes_of(s), "a\xe2\x82\xacz");
  EXPECT_EQ(SDATA(s)[5], 0);

  // Eight bytes need 8 + 8 + 1 = 17, rounded to 24, but seven need 16, so this shrinking changes
  // the entry size and moves the data.
  lisp_object t = make_multibyte_string("abcdef\xce\xb1", 7, 8);  // 8 -> 7 bytes: 24 -> 16
  unsigned char *old = SDATA(t);
  heap_census before = census();
  at = resize_string_data(t, 6, 2, 1);
  *at = 'g';
  EXPECT_NE(SDATA(t), old);
  EXPECT_EQ(bytes_of(t), "abcdefg");
  // One character replaces another, so the character count stays as it was while the byte count
  // falls from 8 to 7.
  EXPECT_EQ(SCHARS(t), 7);
  // The total grows by the new 16-byte entry and does not shrink by the old 24.
  EXPECT_EQ(census().sblock_bytes - before.sblock_bytes, 16) << "the old entry stays until compaction";
}

// Data that lives in no string-data block (here: a string inside a
// pretended dump image) is never written: the string gets fresh data even
// when the entry size would allow an in-place move.
TEST_F(Alloc, ResizeNeverWritesDataOutsideStringBlocks) {
  alignas(8) static unsigned char image[128];
  // A recognisable filler, so that a stray write around the record or its text shows up.
  std::memset(image, 0x77, sizeof image);
  auto *rec = reinterpret_cast<lisp_string *>(image);  // a dumped record and its data
  unsigned char *text = image + 64;
  std::memcpy(text, "a\xce\xb1z", 5);
  *rec = {3, 4, nullptr, text};
  unsigned char snapshot[64];
  std::memcpy(snapshot, image + 64, 64);
  // Presents the array as the loaded dump for the length of the resize; it is reset below before
  // the rest of the test goes on.
  dump_public = {reinterpret_cast<uintptr_t>(image), reinterpret_cast<uintptr_t>(image + sizeof image)};
  lisp_object s = make_lisp_ptr(rec, Lisp_String);
  unsigned char *at = resize_string_data(s, 1, 2, 3);
  std::memcpy(at, "\xe2\x82\xac", 3);
  dump_public = {0, 0};

  EXPECT_EQ(std::memcmp(image + 64, snapshot, 64), 0) << "dumped bytes untouched";
  EXPECT_EQ(std::memcmp(image + 32, "\x77\x77\x77\x77\x77\x77\x77\x77", 8), 0) << "nothing marked dead before them";
  EXPECT_NE(SDATA(s), text);
  EXPECT_EQ(bytes_of(s), "a\xe2\x82\xacz");

  lisp_object p = make_pure_string("a\xce\xb1z", 3, 4, true);
  unsigned char *pure_data = SDATA(p);
  // Two bytes become one. The entry size would stay the same here too, yet the text in pure
  // storage must not change, so the string gets fresh data.
  resize_string_data(p, 1, 2, 1)[0] = 'b';
  EXPECT_EQ(std::memcmp(pure_data, "a\xce\xb1z", 5), 0) << "pure bytes untouched";
  EXPECT_EQ(bytes_of(p), "abz");
}

TEST_F(Alloc, PinString) {
  lisp_object s = make_unibyte_string("\x01\x02\x03", 3);
  heap_census before = census();
  // Even three bytes get a block of their own here, because pinned text must keep its address from
  // now on; code strings of closures depend on it.
  pin_string(s);
  EXPECT_EQ(XSTRING(s)->size_byte, STRING_UNIBYTE_PINNED);
  EXPECT_EQ(bytes_of(s), "\x01\x02\x03");
  EXPECT_EQ(census().large_sblocks, before.large_sblocks + 1) << "copied into an immovable block";
  unsigned char *data = SDATA(s);
  pin_string(s);
  EXPECT_EQ(SDATA(s), data) << "pinning twice moves nothing";

  // Static text is never copied, and the bytes before it are never taken for
  // an entry to mark dead.
  static char text[24] = "guardguardguard-xyz";
  // Sixteen bytes of guard text stand before the three in use, so a mark written in front of the
  // data as if it were an entry would change them.
  lisp_object c = make_pure_c_string(text + 16, 3);
  pin_string(c);
  EXPECT_EQ(SDATA(c), reinterpret_cast<unsigned char *>(text + 16));
  EXPECT_STREQ(text, "guardguardguard-xyz");
  EXPECT_EQ(XSTRING(c)->size_byte, STRING_UNIBYTE_PINNED);
}

// ---------------------------------------------------------------------------
// Fixed-size records.

TEST_F(Alloc, ConsesAndFreeCons) {
  intmax_t consed = cons_cells_consed;
  lisp_object l = listn(4, make_fixnum(1), make_fixnum(2), make_fixnum(3), make_fixnum(4));
  lisp_object args[] = {make_fixnum(1), make_fixnum(2), make_fixnum(3), make_fixnum(4)};
  lisp_object m = Flist(4, args);
  // The three ways of building a list must agree in order and end in nil.
  for (lisp_object x : {l, m, list4(args[0], args[1], args[2], args[3])}) {
    for (int i = 1; i <= 4; i++, x = XCDR(x)) EXPECT_EQ(XCAR(x), make_fixnum(i));
    EXPECT_TRUE(NILP(x));
  }
  // Three lists of four cells were made since the counter was read.
  EXPECT_EQ(cons_cells_consed - consed, 12);
  EXPECT_EQ(block_type(XCONS(l)), MEM_TYPE_CONS);
  EXPECT_EQ(uintptr_t(XCONS(l)) % 16, 0u);

  lisp_object c = Fcons(Qt, Qnil);
  intmax_t countdown = consing_until_gc;
  // Only right for a cell that nothing refers to any more. Its 16 bytes go back to the countdown,
  // and the next Fcons hands out the same address.
  free_cons(XCONS(c));
  EXPECT_EQ(consing_until_gc - countdown, 16);
  EXPECT_EQ(Fcons(Qnil, Qt), c) << "the freed cell is reused first";
  EXPECT_TRUE(NILP(Flist(0, nullptr)));

  lisp_object ml = Fmake_list(make_fixnum(3), Qt);
  EXPECT_TRUE(EQ(XCAR(XCDR(XCDR(ml))), Qt) && NILP(XCDR(XCDR(XCDR(ml)))));
  EXPECT_TRUE(NILP(Fmake_list(make_fixnum(0), Qt)));
}

// A pending low-memory warning goes to display-warning once, as an emergency
// of `alloc', and is no longer pending afterwards.
TEST_F(Alloc, PendingMallocWarningIsShownOnce) {
  ASSERT_EQ(value_or_error("(progn (setq alloc-test-warnings nil)"
                           " (fset 'display-warning #'(lambda (&rest args) (setq alloc-test-warnings (cons args alloc-test-warnings))))"
                           " t)"),
            "t");
  // Set by hand in place of a real shortage; the function defined above collects its arguments, so
  // a second showing would add a second element.
  pending_malloc_warning = "Warning: past 95% of memory limit";
  display_malloc_warning();
  EXPECT_EQ(pending_malloc_warning, nullptr);
  EXPECT_EQ(value_or_error("alloc-test-warnings"), "((alloc \"Warning: past 95% of memory limit\" :emergency))");
  value_or_error("(fmakunbound 'display-warning)");
}

// A long make-list can be quit, checked once per 65536 cells.
TEST_F(Alloc, MakeListQuits) {
  // 65535 cells end just before the first check and 65536 reach it. With quitting inhibited even
  // 200000 cells are built to the end.
  struct {
    intmax_t length;
    lisp_object inhibit_quit;
    bool quits;
  } cases[] = {{65535, Qnil, false}, {65536, Qnil, true}, {200000, Qnil, true}, {200000, Qt, false}};
  for (auto c : cases) {
    lisp_object list = Qnil;
    // The quit is pending before the list is begun, so the first check that is allowed to act will
    // act.
    Vquit_flag = Qt;
    Vinhibit_quit = c.inhibit_quit;
    lisp_object err = error_from([&] { list = Fmake_list(make_fixnum(c.length), Qt); });
    // Cleared before other Lisp code runs, which might otherwise take the pending quit.
    Vquit_flag = Vinhibit_quit = Qnil;
    EXPECT_EQ(repr(err), c.quits ? "(quit)" : "nil") << c.length;
    intmax_t n = 0;
    for (; CONSP(list); list = XCDR(list)) n++;
    // A quit leaves Fmake_list before the assignment, so the list is still nil and counts zero
    // cells.
    EXPECT_EQ(n, c.quits ? 0 : c.length);
  }
}

TEST_F(Alloc, FloatsSymbolsIntervals) {
  intmax_t floats = floats_consed;
  lisp_object f = make_float(-0.5);
  EXPECT_EQ(XFLOAT_DATA(f), -0.5);
  EXPECT_EQ(block_type(XFLOAT(f)), MEM_TYPE_FLOAT);
  EXPECT_EQ(floats_consed - floats, 1);

  intmax_t symbols = symbols_consed;
  lisp_object name = build_string("zork");
  lisp_object sym = Fmake_symbol(name);
  EXPECT_TRUE(BARE_SYMBOL_P(sym));
  lisp_symbol *p = XBARE_SYMBOL(sym);
  EXPECT_EQ(block_type(p), MEM_TYPE_SYMBOL);
  // Compares the objects: the symbol keeps the very string it was given, not a copy.
  EXPECT_EQ(p->name, name);
  EXPECT_EQ(p->val.value, Qunbound);
  // A fresh symbol has no function, an empty property list and no successor in a chain, as it is
  // not interned.
  EXPECT_TRUE(NILP(p->function) && NILP(p->plist) && p->next == nullptr && p->flags == 0);
  EXPECT_EQ(symbols_consed - symbols, 1);

  intmax_t intervals = intervals_consed;
  interval *i = make_interval();
  EXPECT_TRUE(i->total_length == 0 && i->position == 0 && !i->left && !i->right && !i->up.node && i->flags == 0 &&
              NILP(i->plist));
  EXPECT_EQ(intervals_consed - intervals, 1);
  EXPECT_EQ(block_type(i), MEM_TYPE_NON_LISP) << "interval blocks are not registered";
}

// ---------------------------------------------------------------------------
// Records, closures, markers, overlays, finalizers, event arrays.

TEST_F(Alloc, Records) {
  // 4094 fields and the type slot make 4095, the largest size a record may have.
  lisp_object r = Fmake_record(Qt, make_fixnum(4094), make_fixnum(9));
  EXPECT_TRUE(RECORDP(r));
  EXPECT_EQ(PVSIZE(r), 4095);
  EXPECT_EQ(AREF(r, 0), Qt);
  EXPECT_EQ(AREF(r, 4094), make_fixnum(9));
  lisp_object args[] = {Qt, make_fixnum(1), make_fixnum(2)};
  lisp_object s = Frecord(3, args);
  EXPECT_EQ(PVSIZE(s), 3);
  EXPECT_EQ(AREF(s, 2), make_fixnum(2));
  EXPECT_EQ(PVSIZE(Fmake_record(Qt, make_fixnum(0), Qnil)), 1);
}

TEST_F(Alloc, RecordErrors) {
  // The count in the message includes the type slot: 4095 fields and the type are 4096. Frecord
  // gets the type as its first argument, so 4096 arguments come to the same size.
  const char *too_big = "(error \"Attempt to allocate a record of 4096 slots; max is 4095\")";
  EXPECT_EQ(repr(error_from([] { Fmake_record(Qt, make_fixnum(4095), Qnil); })), too_big);
  std::vector<lisp_object> many(4096, Qnil);
  EXPECT_EQ(repr(error_from([&] { Frecord(4096, many.data()); })), too_big);
  EXPECT_EQ(repr(error_from([] { Fmake_record(Qt, make_fixnum(-1), Qnil); })), "(wrong-type-argument wholenump -1)");
}

// Makes a small byte-code object with the given constants. The code string is new at every call,
// since making the object pins it.
lisp_object byte_code(lisp_object consts) {
  lisp_object args[] = {make_fixnum(0), make_unibyte_string("\x01\x02", 2), consts, make_fixnum(3)};
  return Fmake_byte_code(4, args);
}

TEST_F(Alloc, MakeByteCode) {
  lisp_object args[] = {make_fixnum(0), empty_unibyte_string, zero_vector, make_fixnum(0)};
  lisp_object f = Fmake_byte_code(4, args);
  EXPECT_TRUE(CLOSUREP(f));
  EXPECT_EQ(PVSIZE(f), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(AREF(f, i), args[i]);

  // This code is not empty, unlike the one above, so it is pinned inside the object with its bytes
  // unchanged.
  lisp_object g = byte_code(zero_vector);
  EXPECT_EQ(XSTRING(AREF(g, CLOSURE_CODE))->size_byte, STRING_UNIBYTE_PINNED);
  EXPECT_EQ(bytes_of(AREF(g, CLOSURE_CODE)), "\x01\x02");

  lisp_object six[] = {Qnil, empty_unibyte_string, zero_vector, make_fixnum(1), build_string("doc"), Qt};
  lisp_object h = Fmake_byte_code(6, six);
  EXPECT_EQ(PVSIZE(h), 6);
  EXPECT_EQ(AREF(h, CLOSURE_INTERACTIVE), Qt);
}

TEST_F(Alloc, MakeByteCodeRejectsBadShapes) {
  const char *invalid = "(error \"Invalid byte-code object\")";
  lisp_object mb = make_multibyte_string("\xce\xb1", 1, 2);
  lisp_object code = make_unibyte_string("\x01", 1);
  struct {
    // In order: the argument list, the code, the constants and the stack depth.
    lisp_object a0, a1, a2, a3;
  } cases[] = {
      {make_fixnum(0), mb, zero_vector, make_fixnum(0)},                           // multibyte code
      {make_fixnum(0), code, zero_vector, make_fixnum(-1)},                        // negative depth
      {empty_unibyte_string, empty_unibyte_string, zero_vector, make_fixnum(0)},   // arglist a string
      {make_fixnum(0), empty_unibyte_string, Qnil, make_fixnum(0)},                // no constants vector
  };
  for (auto c : cases) {
    lisp_object args[] = {c.a0, c.a1, c.a2, c.a3};
    EXPECT_EQ(repr(error_from([&] { Fmake_byte_code(4, args); })), invalid) << repr(c.a0) << " " << repr(c.a3);
  }
  // The second case passes this string with a bad depth, so the whole shape has to be checked
  // before anything is pinned.
  EXPECT_EQ(XSTRING(code)->size_byte, STRING_UNIBYTE) << "a rejected shape pins nothing";
  std::vector<lisp_object> many(4096, Qnil);  // more slots than a header can count
  // Slots 1 to 3 are made valid and nil is an accepted argument list, which leaves the number of
  // slots as the reason for the error.
  many[1] = empty_unibyte_string;
  many[2] = zero_vector;
  many[3] = make_fixnum(0);
  EXPECT_EQ(repr(error_from([&] { Fmake_byte_code(4096, many.data()); })), invalid);
}

// The arguments replace the leading constants in order, here t for x and 5 for y, and z stays. The
// constants vector is copied so that the prototype keeps its own, while the code string is shared.
TEST_F(Alloc, MakeClosure) {
  lisp_object x = Fmake_symbol(build_string("x")), y = Fmake_symbol(build_string("y")),
              z = Fmake_symbol(build_string("z"));
  lisp_object consts[] = {x, y, z};
  lisp_object proto = byte_code(Fvector(3, consts));
  lisp_object args[] = {proto, Qt, make_fixnum(5)};
  lisp_object c = Fmake_closure(3, args);
  EXPECT_TRUE(CLOSUREP(c));
  EXPECT_NE(c, proto);
  lisp_object cv = AREF(c, CLOSURE_CONSTANTS);
  EXPECT_EQ(AREF(cv, 0), Qt);
  EXPECT_EQ(AREF(cv, 1), make_fixnum(5));
  EXPECT_EQ(AREF(cv, 2), z);
  EXPECT_EQ(AREF(AREF(proto, CLOSURE_CONSTANTS), 0), x) << "the prototype is unchanged";
  EXPECT_EQ(AREF(c, CLOSURE_CODE), AREF(proto, CLOSURE_CODE));
  EXPECT_EQ(XVECTOR(c)->header.size, XVECTOR(proto)->header.size);
  // With no values to put in, the constants carry over unchanged.
  lisp_object none[] = {proto};
  EXPECT_EQ(AREF(AREF(Fmake_closure(1, none), CLOSURE_CONSTANTS), 1), y);
}

TEST_F(Alloc, MakeClosureErrors) {
  lisp_object consts[] = {Qnil, Qnil, Qnil};
  lisp_object proto = byte_code(Fvector(3, consts));
  lisp_object four[] = {proto, Qt, Qt, Qt, Qt};
  // Four values are offered for three constants.
  EXPECT_EQ(repr(error_from([&] { Fmake_closure(5, four); })), "(error \"Closure vars do not fit in constvec\")");
  lisp_object not_closure[] = {make_fixnum(1), Qt};
  EXPECT_TRUE(is_wrong_type(error_from([&] { Fmake_closure(2, not_closure); }), Qbyte_code_function_p, make_fixnum(1)));
  // An interpreted closure holds an environment list where constants would be.
  lisp_object interp_slots[] = {Qnil, list1(Qt), list1(Qt)};
  lisp_object interp = Fvector(3, interp_slots);
  // Rewrites the plain vector's header into that of a closure with the same three slots, so the
  // record keeps its size in the heap and just its type changes.
  XVECTOR(interp)->header.size = pseudovector_header(PVEC_CLOSURE, 3, 0);
  lisp_object args[] = {interp, Qt};
  EXPECT_TRUE(is_wrong_type(error_from([&] { Fmake_closure(2, args); }), Qbyte_code_function_p, interp));
}

TEST_F(Alloc, MarkersOverlaysAndSmallPseudovectors) {
  lisp_object m = Fmake_marker();
  EXPECT_TRUE(MARKERP(m));
  lisp_marker *mp = XMARKER(m);
  EXPECT_TRUE(!mp->buf && mp->flags == 0 && !mp->next && mp->charpos == 0 && mp->bytepos == 0);
  EXPECT_EQ(vectorlike_nbytes(XVECTORLIKE(m)), 48);

  // A built marker goes on the front of its buffer's chain.
  alignas(8) static char fake_buffer[sizeof(buffer)];
  static buffer_text fake_text;
  buffer *fb = reinterpret_cast<buffer *>(fake_buffer);
  // build_marker reaches the chain through the text. The remaining fields are zero because the
  // array is static.
  fb->text = &fake_text;
  lisp_object bm = build_marker(fb, 3, 5);
  EXPECT_TRUE(XMARKER(bm)->buf == fb && XMARKER(bm)->charpos == 3 && XMARKER(bm)->bytepos == 5 &&
              XMARKER(bm)->flags == 0);
  lisp_object bm2 = build_marker(fb, 4, 6);
  // The newest marker is the head and points to the one before it, whose own link is null.
  EXPECT_EQ(fake_text.markers, XMARKER(bm2));
  EXPECT_EQ(XMARKER(bm2)->next, XMARKER(bm));
  EXPECT_EQ(XMARKER(bm)->next, nullptr);
  fake_text.markers = nullptr;  // the collector must not walk a fake buffer's chain

  lisp_object plist = list2(Qt, Qnil);
  lisp_object o = build_overlay(true, false, plist);
  EXPECT_TRUE(OVERLAYP(o));
  lisp_overlay *op = XOVERLAY(o);
  EXPECT_EQ(op->plist, plist);
  EXPECT_EQ(op->buf, nullptr);
  ASSERT_NE(op->node, nullptr);
  // A new overlay lies in no buffer: both ends are -1 and its node has no parent. The node points
  // back to the overlay, and the two flags come from the arguments.
  EXPECT_TRUE(op->node->begin == -1 && op->node->end == -1 && op->node->front_advance && !op->node->rear_advance &&
              op->node->data == o && !op->node->parent);

  lisp_object sp = build_symbol_with_pos(Qt, make_fixnum(12));
  EXPECT_TRUE(SYMBOL_WITH_POS_P(sp) && XSYMBOL_WITH_POS(sp)->sym == Qt && XSYMBOL_WITH_POS(sp)->pos == make_fixnum(12));
  int target;
  EXPECT_EQ(XMISC_PTR(make_misc_ptr(&target))->pointer, &target);
  lisp_object u = make_user_ptr(nullptr, &target);
  EXPECT_TRUE(USER_PTRP(u) && XUSER_PTR(u)->p == &target && !XUSER_PTR(u)->finalizer);

  lisp_object b = allocate_buffer_object();
  EXPECT_TRUE(BUFFERP(b));
  EXPECT_EQ(PVSIZE(b), 75);
  // The 75 Lisp slots and the header take 8 + 600 = 608 bytes; the other 376 belong to fields that
  // are not Lisp slots.
  EXPECT_EQ(vectorlike_nbytes(XVECTORLIKE(b)), 984);
  for (int i = 0; i < 75; i++) EXPECT_EQ(AREF(b, i), Qnil);
}

// Fills the function pointer of the subr below, which is checked by type and rejected without
// being called.
lisp_object dummy_special(lisp_object) { return Qnil; }
// UNEVALLED as the maximum argument count makes this a special form, which must not pass as a
// function.
alignas(8) lisp_subr fake_special_form = {
    {pseudovector_header(PVEC_SUBR, 0, 0)}, {.aUNEVALLED = dummy_special}, 0, UNEVALLED, "fake", nullptr, {0}, 0};

TEST_F(Alloc, FinalizersAcceptFunctions) {
  lisp_object named = Fmake_symbol(build_string("named"));
  XSYMBOL(named)->function = make_lisp_ptr(&Scons, Lisp_Vectorlike);
  lisp_object autoloaded = Fmake_symbol(build_string("autoloaded"));
  // An autoload without a fifth element stands for a function. The rejecting test puts t there,
  // which makes it a macro.
  XSYMBOL(autoloaded)->function = list4(Qautoload, build_string("file"), Qnil, Qnil);
  lisp_object functions[] = {make_lisp_ptr(&Scons, Lisp_Vectorlike), list2(Qlambda, Qnil), byte_code(zero_vector),
                             named, autoloaded};
  lisp_finalizer *prev = nullptr;
  for (lisp_object fn : functions) {
    lisp_object f = Fmake_finalizer(fn);
    ASSERT_TRUE(FINALIZERP(f));
    lisp_finalizer *fp = XFINALIZER(f);
    EXPECT_EQ(fp->function, fn);
    // The chain is circular around the sentinel finalizers, so the last element has the sentinel
    // as its successor.
    EXPECT_EQ(fp->next, &finalizers) << "linked at the tail";
    EXPECT_EQ(fp->prev->next, fp);
    // On the first round the old tail may be a finalizer from another test, so there is nothing to
    // compare with.
    if (prev) {
      EXPECT_EQ(fp->prev, prev);
    }
    prev = fp;
  }
}

TEST_F(Alloc, FinalizersRejectNonFunctions) {
  lisp_object void_sym = Fmake_symbol(build_string("void"));
  lisp_object macro = Fmake_symbol(build_string("macro"));
  XSYMBOL(macro)->function = listn(5, Qautoload, build_string("file"), Qnil, Qnil, Qt);
  lisp_object special = make_lisp_ptr(&fake_special_form, Lisp_Vectorlike);
  // The tail of the chain; while it stays the same, the argument was rejected before anything was
  // linked.
  lisp_finalizer *tail = finalizers.prev;
  for (lisp_object x : {make_fixnum(1), Qnil, void_sym, macro, special, list1(Qt)}) {
    EXPECT_TRUE(is_wrong_type(error_from([x] { Fmake_finalizer(x); }), Qfunctionp, x)) << repr(x);
    EXPECT_EQ(finalizers.prev, tail) << "nothing was linked";
  }
}

TEST_F(Alloc, EventArrays) {
  // The meta bit of an event moves to bit 7 of the byte: 97 is 0x61, and with meta it becomes
  // 0xe1. The plain event 0x80 gets no string, as its byte would read the same as meta and NUL.
  constexpr intmax_t meta = intmax_t(1) << 27;
  struct {
    std::vector<lisp_object> events;
    bool string;
    std::string bytes;
  } cases[] = {
      {{make_fixnum(97), make_fixnum(97 | meta)}, true, "a\xe1"},
      {{make_fixnum(0), make_fixnum(127)}, true, std::string("\0\x7f", 2)},
      {{make_fixnum(97), make_fixnum(97 | intmax_t(1) << 26)}, false, ""},  // control bit
      {{make_fixnum(0x80)}, false, ""},
      {{make_fixnum(97 | intmax_t(1) << 28)}, false, ""},  // bits above meta are kept in a vector
      {{make_fixnum(-1)}, false, ""},
      {{Qt}, false, ""},
  };
  for (auto &c : cases) {
    lisp_object a = make_event_array(ptrdiff_t(c.events.size()), c.events.data());
    if (c.string) {
      ASSERT_TRUE(STRINGP(a));
      EXPECT_FALSE(STRING_MULTIBYTE(a));
      EXPECT_EQ(bytes_of(a), c.bytes);
    } else {
      ASSERT_TRUE(VECTORP(a));
      // One unsuitable event puts the whole sequence into a vector, which holds the events
      // unaltered.
      for (size_t i = 0; i < c.events.size(); i++) EXPECT_EQ(AREF(a, ptrdiff_t(i)), c.events[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// Native memory.

TEST_F(Alloc, Xpalloc) {
  // Growth is by half or by incr_min, whichever is larger, with -1 for no maximum. So 8192 items
  // become 8192 + 4096 = 12288, and 100 would become 150 but stop at 120. Ten one-byte items go up
  // to 128, whereas a single item of 200 bytes already exceeds that minimum.
  struct {
    bool null_block;
    ptrdiff_t nitems, incr_min, max, item_size, expected;
  } cases[] = {
      {true, 99, 8192, -1, 16, 8192},   // a null block starts from 0
      {false, 8192, 1, -1, 16, 12288},  // grow by half
      {true, 0, 1, -1, 1, 128},         // at least 128 bytes' worth
      {true, 0, 1, -1, 200, 1},
      {false, 100, 1, 120, 1, 120},  // capped at the maximum
      {true, 0, 1, 10, 1, 10},       // the 128-byte rounding keeps to the maximum
      {false, 10, 5, -1, 1, 128},
  };
  for (auto c : cases) {
    void *block = c.null_block ? nullptr : xmalloc(size_t(c.nitems * c.item_size));
    if (block) std::memset(block, 0x42, size_t(c.nitems * c.item_size));
    ptrdiff_t n = c.nitems;
    block = xpalloc(block, &n, c.incr_min, c.max, c.item_size);
    EXPECT_EQ(n, c.expected) << c.nitems << " items of " << c.item_size;
    ASSERT_NE(block, nullptr);
    if (!c.null_block) {
      // The last byte of the old contents must survive the move.
      EXPECT_EQ(static_cast<unsigned char *>(block)[c.nitems * c.item_size - 1], 0x42);
    }
    std::memset(block, 0, size_t(n * c.item_size));  // the whole new size is usable
    xfree(block);
  }
}

TEST_F(Alloc, XreallocAndFriends) {
  // Shrinking to zero must still give a block and not null, which a caller would take for a
  // failure.
  void *p = xrealloc(xmalloc(10), 0);
  EXPECT_NE(p, nullptr);
  alloc_inject_failure(1, 0);  // the reallocation to 0 yields null: the 8-byte retry serves
  p = xrealloc(p, 0);
  EXPECT_NE(p, nullptr);
  xfree(p);
  p = xrealloc(nullptr, 0);
  EXPECT_NE(p, nullptr);
  xfree(p);
  xfree(nullptr);

  char *s = xstrdup("abc");
  EXPECT_STREQ(s, "abc");
  // dupstring replaces the copy that s holds. A null source leaves s null, so nothing is left to
  // free after it.
  dupstring(&s, "defg");
  EXPECT_STREQ(s, "defg");
  dupstring(&s, nullptr);
  EXPECT_EQ(s, nullptr);
  // Copies by the byte count, so the NUL in the middle is kept and another one ends the copy: four
  // bytes in all.
  char *l = xlispstrdup(make_unibyte_string("x\0y", 3));
  EXPECT_EQ(std::memcmp(l, "x\0y\0", 4), 0);
  xfree(l);
  auto *z = static_cast<unsigned char *>(xzalloc(100));
  EXPECT_TRUE(std::all_of(z, z + 100, [](unsigned char b) { return b == 0; }));
  xfree(z);

  EXPECT_EQ(hash_table_alloc_bytes(0), nullptr);
  intmax_t countdown = consing_until_gc;
  void *h = hash_table_alloc_bytes(64);
  // The bytes are charged to the countdown at allocation and given back when freed, so the pair
  // leaves it unchanged. Freeing therefore has to name the same size.
  EXPECT_EQ(countdown - consing_until_gc, 64);
  hash_table_free_bytes(h, 64);
  EXPECT_EQ(consing_until_gc, countdown);
}

// The block belongs to an unwind entry of the current binding level, pushed
// before the block exists so that no failure leaves it unowned.
TEST_F(Alloc, RecordXmalloc) {
  ptrdiff_t depth = specpdl_depth();
  void *p = record_xmalloc(100);
  std::memset(p, 1, 100);
  ASSERT_EQ(specpdl_depth(), depth + 1);
  // The index of the new entry is the depth from before the call.
  const specpdl_entry *e = specpdl_at(depth);
  EXPECT_EQ(e->kind, specpdl_kind::unwind_ptr);
  EXPECT_EQ(e->w1.f_ptr, &xfree);
  EXPECT_EQ(e->w2.ptr, p);
  // Leaving the binding level runs xfree on the block, so the test must not free it itself.
  unbind_to(depth, Qnil);
  EXPECT_EQ(specpdl_depth(), depth);

  // The entry pushed ahead of the failed allocation is gone again once the error has been caught.
  memory_failure f = fail_with([] { alloc_inject_failure(1, 100); record_xmalloc(100); });
  EXPECT_EQ(repr(f.error), memory_error);
  EXPECT_EQ(specpdl_depth(), depth);
}

TEST_F(Alloc, MemoryFullPaths) {
  void *block = xmalloc(10);
  // alloc_inject_failure(n, size) lets the next n requests of at least size bytes fail. After a
  // large request has failed, a 16 KiB probe tells one oversized request from real exhaustion, and
  // memory-full is set just for the latter. Small requests count as exhaustion at once.
  struct {
    const char *what;
    std::function<void()> body;
    bool memory_full;
  } cases[] = {
      {"one oversized request while a 16 KiB probe succeeds",
       [] { alloc_inject_failure(1, 1 << 20); xmalloc(1 << 20); }, false},
      {"the probe fails too: exhausted", [] { alloc_inject_failure(2, 16384); xmalloc(1 << 20); }, true},
      {"a small request is never retried", [] { alloc_inject_failure(1, 0); xmalloc(100); }, true},
      {"zero-filled", [] { alloc_inject_failure(1, 0); xzalloc(100); }, true},
      {"reallocation", [block] { alloc_inject_failure(1, 0); xrealloc(block, 200); }, true},
      {"an overflowing size is one oversized request", [] { xnmalloc(PTRDIFF_MAX / 2, 3); }, false},
      {"an overflowing reallocation", [block] { xnrealloc(block, PTRDIFF_MAX / 2, 3); }, false},
      {"no room left below the maximum", [block] { ptrdiff_t n = 10; xpalloc(block, &n, 1, 10, 1); }, false},
      {"above the vector slot limit", [] { Fmake_vector(make_fixnum(MOST_POSITIVE_FIXNUM), Qnil); }, false},
      // Conses have no other source: exhausted, though small requests succeed.
      {"a new aligned group",
       [] {
         // 0x80000 bytes is the size asked for a new aligned group, so smaller requests go
         // through, and the loop conses until the blocks at hand are used up and a group is
         // needed.
         alloc_inject_failure(1, 0x80000);
         for (int i = 0; i < 1 << 22; i++) Fcons(Qnil, Qnil);
       },
       true},
  };
  for (auto &c : cases) {
    memory_failure f = fail_with(c.body);
    EXPECT_EQ(repr(f.error), memory_error) << c.what;
    EXPECT_EQ(f.memory_full, c.memory_full) << c.what;
    // Exhaustion also pulls the countdown down so that a collection comes soon; a single oversized
    // request gives no reason for one.
    EXPECT_EQ(f.countdown_lowered, c.memory_full) << c.what;
  }
  // The failed reallocations left the block valid, so it is still the test's to free.
  xfree(block);

  // The error is whatever memory-signal-data holds.
  lisp_object data = Vmemory_signal_data;
  // The signal takes its symbol and data from this list, whose third element shows that the data
  // is passed on whole.
  Vmemory_signal_data = list3(Qerror, build_string("custom"), make_fixnum(7));
  memory_failure f = fail_with([] { alloc_inject_failure(1, 0); xmalloc(8); });
  Vmemory_signal_data = data;
  EXPECT_EQ(repr(f.error), "(error \"custom\" 7)");

  // memory-full stays set after allocation succeeds again.
  EXPECT_EQ(repr(error_from([] { alloc_inject_failure(1, 0); xmalloc(8); })), memory_error);
  alloc_inject_failure(0, 0);
  xfree(xmalloc(8));
  EXPECT_EQ(Vmemory_full, Qt);
  // Cleared by hand, because error_from, unlike fail_with, leaves the flag as the failure set it.
  Vmemory_full = Qnil;
}

// Runs FORMS (one Lisp form) in a child whose address space is limited to
// what it uses now plus 64 MiB, and exits with status 0 after printing the
// printed value on standard error.
[[noreturn]] void run_with_little_memory(const char *text) {
  long pages = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    // The first field of statm is the program's total size in pages, the quantity that RLIMIT_AS
    // limits.
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
  // Status 2 makes the caller's check fail, where running on without a limit could take up the
  // machine's memory.
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  // Standard error is the stream that EXPECT_EXIT matches against its pattern.
  std::fprintf(stderr, "%s\n", value_or_error(text).c_str());
  std::_Exit(0);
}

// Exhausting memory with conses signals memory-full, which a handler takes,
// and once the conses are garbage the collector makes room again.
TEST_F(AllocDeathTest, ExhaustionByConsesSignalsAndRecovers) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  // The handlers bind the error lexically, which conses.  make-list conses
  // without a safe point; the loop conses with one at every round, too slow
  // under collection stress.
  EXPECT_EXIT(run_with_little_memory("(list (condition-case e (make-list 1000000000 nil) (error (car (cdr e))))"
                                     "      memory-full (length (make-list 1000 nil))"
                                     "      (condition-case e (make-list 1000000000 nil) (error 'again)))"),
              ::testing::ExitedWithCode(0),
              "^\\(\"Memory exhausted--use M-x save-some-buffers then exit and restart Rerid\" t 1000 again\\)");
  // Afterwards more conses than the reserve holds: the collection that
  // memory-full hastens, at the loop's safe points, makes the room.
  if (!gc_stress) {
    // The first loop conses until the error comes, and its handler drops the list. The second then
    // needs 200000 live cells, 3.2 million bytes, which it can get only from the collected
    // garbage.
    EXPECT_EXIT(run_with_little_memory("(let ((l nil) (n 0)) (condition-case e (while t (setq l (cons 1 l)))"
                                       "  (error (setq l nil)))"
                                       " (while (< n 200000) (setq l (cons n l) n (1+ n))) (list memory-full (length l)))"),
                ::testing::ExitedWithCode(0), "^\\(t 200000\\)");
  }
}

// Before initialisation there is no Lisp handler to signal to, so the allocator has to print its
// message and exit with status 1.
TEST_F(AllocDeathTest, MemoryExhaustedBeforeInitialisation) {
  EXPECT_EXIT(
      {
        initialized = false;
        alloc_inject_failure(1, 0);
        xmalloc(10);
      },
      testing::ExitedWithCode(1), "rerid: memory exhausted");
}

// A failure in the middle of making an object leaves nothing half-made.
TEST_F(Alloc, FailuresLeaveTheHeapConsistent) {
  for (int i = 0; i < 40; i++) make_float(i);  // a float block shares the aligned groups
  struct {
    const char *what;
    std::function<void()> body;
  } cases[] = {
      {"string data after its record", [] { alloc_inject_failure(1, 2000); make_uninit_string(5000); }},
      {"a large vector", [] { alloc_inject_failure(1, 3000); make_vector(400, Qnil); }},
      {"a new aligned group",
       [] {
         alloc_inject_failure(1, 0x80000);
         for (int i = 0; i < 1 << 22; i++) Fcons(Qnil, Qnil);
       }},
      {"the index node of a symbol block",
       [] {
         // A minimum of one byte makes the first request fail, which is the one for the index
         // node. The loop runs until the free symbols are used up and a block is needed.
         alloc_inject_failure(1, 1);
         for (int i = 0; i < 1000; i++) Fmake_symbol(empty_unibyte_string);
       }},
      {"a symbol block after its index node",
       [] {
         // Requests under 1000 bytes pass, so the index node already exists when the block itself
         // fails and has to be taken back.
         alloc_inject_failure(1, 1000);
         for (int i = 0; i < 1000; i++) Fmake_symbol(empty_unibyte_string);
       }},
  };
  for (auto &c : cases) {
    EXPECT_EQ(repr(fail_with(c.body).error), memory_error) << c.what;
    // Checked after every case, so that damage is reported with the case that did it and not at
    // the end of the test.
    EXPECT_STREQ(check_heap(nullptr), nullptr) << c.what;
  }
}

TEST_F(Alloc, AlignedGroups) {
  heap_census before = census();
  std::vector<void *> blocks;
  for (int i = 0; i < 40; i++) {  // more than two groups' worth
    void *b = lisp_align_malloc(32000, MEM_TYPE_NON_LISP);
    // Blocks lie on 32 KiB boundaries, 0x8000 being 32768, of which 32000 bytes are requested and
    // written here.
    EXPECT_EQ(uintptr_t(b) % 0x8000, 0u);
    std::memset(b, 0xee, 32000);
    blocks.push_back(b);
  }
  std::sort(blocks.begin(), blocks.end());
  // Sorting puts equal addresses side by side, so finding no equal neighbours means that no block
  // was handed out twice.
  EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
  // Frees in a mixed order that the fixed seed keeps the same from run to run.
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
  for (void *b : blocks) lisp_align_free(b);
  heap_census after = census();
  EXPECT_EQ(after.aligned_groups, before.aligned_groups) << "wholly free groups are released";
  EXPECT_EQ(after.free_aligned_blocks, before.free_aligned_blocks);
}

// Blocks released while a group still has blocks never handed out come back
// before those, and no block is handed out twice.  (The checker sees only
// the blocks of conses and floats, so it runs once all these are free.)
TEST_F(Alloc, AlignedBlocksReusedBeforeFreshOnes) {
  heap_census before = census();
  std::vector<void *> live;
  // Six blocks are fewer than a group holds, so fresh ones remain when the third is released.
  for (int i = 0; i < 6; i++) live.push_back(lisp_align_malloc(100, MEM_TYPE_NON_LISP));
  void *released = live[2];
  lisp_align_free(released);
  live.erase(live.begin() + 2);
  void *again = lisp_align_malloc(100, MEM_TYPE_NON_LISP);
  EXPECT_EQ(again, released);
  live.push_back(again);
  for (int i = 0; i < 30; i++) {  // through the rest of the group and into new ones
    live.push_back(lisp_align_malloc(100, MEM_TYPE_NON_LISP));
    // At rounds 3, 10, 17 and 24 a block from the middle is given back, which mixes reused blocks
    // with fresh ones. At the end 6 + 30 - 4 = 32 blocks are live.
    if (i % 7 == 3) {
      lisp_align_free(live[live.size() / 2]);
      live.erase(live.begin() + ptrdiff_t(live.size() / 2));
    }
  }
  std::vector<void *> sorted = live;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (void *b : live) lisp_align_free(b);
  heap_census after = census();
  EXPECT_EQ(after.aligned_groups, before.aligned_groups);
  EXPECT_EQ(after.free_aligned_blocks, before.free_aligned_blocks);
}

// Each call takes a slot in the table, even for an address that is already there, so 2049 calls
// overrun it. The child process takes the exit.
TEST_F(AllocDeathTest, StaticproLimit) {
  EXPECT_EXIT(
      {
        static lisp_object var;
        for (int i = 0; i < 2049; i++) staticpro(&var);
      },
      testing::ExitedWithCode(1), "NSTATICS too small; try increasing and recompiling Rerid\\.");
}

// ---------------------------------------------------------------------------
// The heap block index.

// Black height of the subtree at X, or -1 when a red-black rule fails.
int black_height(const mem_node *x) {
  // The sentinel stands for every missing child and counts as one black level.
  if (x == &mem_z) return 1;
  // Color 1 is red, and a red node may not have a red child.
  if (x->color == 1 && (x->left->color == 1 || x->right->color == 1)) return -1;
  // Parent links and order are checked too: starts are lower on the left and not lower on the
  // right. The sentinel is left out, being shared by many nodes.
  if ((x->left != &mem_z && (x->left->parent != x || x->left->start >= x->start)) ||
      (x->right != &mem_z && (x->right->parent != x || x->right->start < x->start)))
    return -1;
  int l = black_height(x->left), r = black_height(x->right);
  // Both sides must have the same height, and a black node adds one: a black node without children
  // gives 1 + 1 = 2.
  return l < 0 || l != r ? -1 : l + (x->color == 0);
}

// Climbs the parent links, since a node found by address may lie anywhere in the tree.
const mem_node *root_of(const mem_node *x) {
  while (x->parent) x = x->parent;
  return x;
}

TEST_F(Alloc, BlockIndex) {
  static char area[4000 * 16];
  std::vector<int> order(4000);
  for (int i = 0; i < 4000; i++) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  // Each block covers 12 of its 16 bytes, which leaves gaps to look up. The nodes join the tree of
  // the real heap blocks, so they must all be gone by the end.
  for (int i : order) mem_insert(area + 16 * i, area + 16 * i + 12, MEM_TYPE_SPARE);
  const mem_node *root = root_of(mem_find(area));
  EXPECT_EQ(root->color, 0);
  EXPECT_GT(black_height(root), 0);

  for (int i = 0; i < 4000; i++) {
    // Offset 11 is the last byte of the block and must still find it; offset 12 is the first one
    // outside.
    mem_node *m = mem_find(area + 16 * i + 11);
    ASSERT_EQ(m->start, area + 16 * i);
    EXPECT_EQ(mem_find(area + 16 * i + 12), &mem_z) << "the gap after a block is in no block";
  }
  // Remove every other block in a shuffled order; inner nodes take over
  // their successor's block, which must stay findable.
  std::shuffle(order.begin(), order.end(), std::mt19937(2));
  for (int i : order)
    if (i % 2) mem_delete(mem_find(area + 16 * i));
  // Looked up again, because the deletions may have put another node at the top.
  root = root_of(mem_find(area));
  EXPECT_GT(black_height(root), 0);
  for (int i = 0; i < 4000; i++) EXPECT_EQ(mem_find(area + 16 * i) == &mem_z, i % 2 == 1) << i;
  for (int i = 0; i < 4000; i += 2) mem_delete(mem_find(area + 16 * i));
  EXPECT_EQ(mem_find(area), &mem_z);
  // Deleting the sentinel, which a failed lookup returns, or null must do nothing.
  mem_delete(&mem_z);
  mem_delete(nullptr);
}

// ---------------------------------------------------------------------------
// Pure storage.

TEST_F(Alloc, PurecopySharesAndCopies) {
  lisp_object a = Fpurecopy(build_string("pure-abc"));
  lisp_object b = Fpurecopy(build_string("pure-abc"));
  // There are two string records, yet one copy of the text.
  EXPECT_NE(a, b);
  EXPECT_EQ(SDATA(a), SDATA(b)) << "the bytes are shared";
  EXPECT_TRUE(PURE_P(XSTRING(a)) && PURE_P(SDATA(a)));
  EXPECT_EQ(Fpurecopy(a), a) << "pure objects are returned as they are";

  lisp_object l = purecopy(list3(make_float(1.5), build_string("x"), make_fixnum(3)));
  // The copy goes down through the list: the cells, the float and the string all have to be in
  // pure storage.
  EXPECT_TRUE(PURE_P(XCONS(l)) && PURE_P(XFLOAT(XCAR(l))) && PURE_P(XSTRING(XCAR(XCDR(l)))));
  EXPECT_EQ(XFLOAT_DATA(XCAR(l)), 1.5);
  EXPECT_EQ(XCAR(XCDR(XCDR(l))), make_fixnum(3));

  lisp_object elems[] = {Qt, build_string("v")};
  lisp_object v = purecopy(Fvector(2, elems));
  EXPECT_TRUE(PURE_P(XVECTOR(v)) && PURE_P(XSTRING(AREF(v, 1))));
  lisp_object r = purecopy(Fmake_record(Qt, make_fixnum(1), build_string("r")));
  EXPECT_TRUE(RECORDP(r) && PURE_P(XVECTOR(r)) && PURE_P(XSTRING(AREF(r, 1))));

  lisp_object f = purecopy(byte_code(zero_vector));
  EXPECT_TRUE(CLOSUREP(f) && PURE_P(XVECTOR(f)));
  // The code string has to arrive in pure storage still marked as pinned.
  EXPECT_EQ(XSTRING(AREF(f, CLOSURE_CODE))->size_byte, STRING_UNIBYTE_PINNED);

  auto *big = ALLOCATE_PSEUDOVECTOR(lisp_bignum, value, PVEC_BIGNUM);
  mpz_init_set_str(big->value, "-123456789012345678901234567890", 10);
  lisp_object pb = purecopy(make_lisp_ptr(big, Lisp_Vectorlike));
  EXPECT_TRUE(BIGNUMP(pb) && PURE_P(XBIGNUM(pb)));
  // Compares the numbers through GMP, since the copy is a separate object.
  EXPECT_EQ(mpz_cmp(XBIGNUM(pb)->value, big->value), 0);
  mpz_clear(big->value);

  lisp_object sym = Fmake_symbol(build_string("pinned"));
  // A copied symbol would be a different symbol, so the same one is returned and pinned instead.
  EXPECT_EQ(purecopy(sym), sym);
  EXPECT_TRUE(sym_pinned(XBARE_SYMBOL(sym)));
  EXPECT_EQ(purecopy(Qt), Qt);
  EXPECT_FALSE(sym_pinned(XBARE_SYMBOL(Qt))) << "built-in symbols need no pin";

  // Markers and overlays are handed back as they are, neither copied nor refused.
  lisp_object m = Fmake_marker();
  EXPECT_EQ(Fpurecopy(m), m);
  lisp_object o = build_overlay(false, false, Qnil);
  EXPECT_EQ(Fpurecopy(o), o);
  lisp_object heap = build_string("heap");
  // With the flag nil, Fpurecopy returns a heap object untouched. The flag goes back to t for the
  // tests that follow.
  Vpurify_flag = Qnil;
  EXPECT_EQ(Fpurecopy(heap), heap);
  Vpurify_flag = Qt;
}

TEST_F(Alloc, PurecopyRefusesOtherObjects) {
  lisp_object buffer = allocate_buffer_object();
  for (lisp_object err : {error_from([buffer] { purecopy(buffer); }), error_from([buffer] { Fpurecopy(buffer); })}) {
    ASSERT_EQ(repr(err), "(error \"Don't know how to purify: %S\" #<other>)");
    // The printed form shows just #<other>, so the object itself is compared as well.
    EXPECT_EQ(XCAR(XCDR(XCDR(err))), buffer);
  }
}

TEST_F(Alloc, FindStringDataInPure) {
  // The texts are odd on purpose: if one stood elsewhere in pure storage already, the search might
  // return that address instead.
  lisp_object s = make_pure_string("qz-head tail-qz", 15, 15, false);
  // The explicit length keeps the NUL in the middle, which makes the six bytes q, z, NUL, m, i, d
  // and puts "mid" at offset 3.
  std::string with_nul("qz\0mid", 6);
  lisp_object n = make_pure_string(with_nul.data(), 6, 6, false);
  struct {
    std::string pattern;
    const char *expected;
  } cases[] = {
      {"qz-head tail-qz", SSDATA(s)},
      {"tail-qz", SSDATA(s) + 8},  // a suffix followed by the same NUL
      {"qz-head", nullptr},        // not followed by a NUL there
      {"absent-zq", nullptr},
      {with_nul, SSDATA(n)},
      {"mid", SSDATA(n) + 3},
      {std::string(1 << 23, 'x'), nullptr},  // longer than the used part
  };
  for (auto &c : cases)
    EXPECT_EQ(find_string_data_in_pure(c.pattern.data(), ptrdiff_t(c.pattern.size())), c.expected)
        << c.pattern.substr(0, 20);
  // A new pure string finds its text as the end of an older one, 8 bytes into "qz-head tail-qz",
  // and shares those bytes.
  EXPECT_EQ(SDATA(make_pure_string("tail-qz", 7, 7, false)), SDATA(s) + 8);
}

// After an overflow, work goes on in heap blocks with collection off; a
// request larger than the usual overflow block still gets served.  In a
// child process, since an overflow lasts for the rest of the run.
TEST_F(AllocDeathTest, PureOverflow) {
  // The first request exceeds what pure storage has left, and both blocks are filled to the end so
  // that a short one would do harm the checker can see. Results are gathered in ok and leave the
  // child as its exit status, 2 for a failed check. The pattern wants the notice given at the
  // overflow and then the line from check_pure_size.
  EXPECT_EXIT(
      {
        bool ok = true;
        auto *filler = static_cast<char *>(pure_alloc(5666666, Lisp_Cons));
        std::memset(filler, 1, 5666666);
        ok &= garbage_collection_inhibited > 0;
        auto *big = static_cast<char *>(pure_alloc(50000, -1));
        std::memset(big, 2, 50000);
        lisp_object s = make_pure_string("after-overflow", 14, 14, false);
        ok &= !PURE_P(XSTRING(s)) && bytes_of(s) == "after-overflow";
        ok &= check_heap(nullptr) == nullptr;
        check_pure_size();
        _exit(ok ? 0 : 2);
      },
      testing::ExitedWithCode(0), "Pure Lisp storage overflowed\n(.|\n)*rerid:0:Pure Lisp storage overflow \\(approx\\. [0-9]+ bytes needed\\)");
}

}  // namespace

TEST_F(Alloc, PurecopySharesEqualObjectsThroughTheFlagTable) {
  lisp_object saved = Vpurify_flag;
  lisp_object args[] = {QCtest, Qequal};
  // As a hash table the flag still turns copying on and also remembers the copies. With equal as
  // its test, a second list of the same contents finds the first copy.
  Vpurify_flag = Fmake_hash_table(2, args);
  lisp_object a = Fpurecopy(list2(build_string("shared"), make_fixnum(1)));
  lisp_object b = Fpurecopy(list2(build_string("shared"), make_fixnum(1)));
  lisp_object c = Fpurecopy(list2(build_string("other"), make_fixnum(1)));
  // Put back before the checks, so that the table does not serve other tests.
  Vpurify_flag = saved;
  EXPECT_TRUE(PURE_P(XCONS(a)));
  EXPECT_EQ(a, b) << "equal lists share one pure copy";
  EXPECT_NE(a, c);
  EXPECT_EQ(XCAR(a), XCAR(b));
}
