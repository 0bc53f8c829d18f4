// Editing primitives where Lisp cannot reach: unibyte buffers (insertion of
// characters and raw bytes, the characters fetched, text copied between the
// two forms), and the byte-code operations of the buffer primitives run
// through hand-assembled code, errors included.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "bc_assembler.h"
#include "buffer.h"
#include "editfns.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "frame_world.h"
#include "lisp_world.h"
#include "window.h"

namespace {

// Gives a test its own buffer: SetUp remembers the current one, makes " editfns" current and
// empties it; TearDown checks the text and switches back. The buffer is found by name and outlives
// the test, so a change to anything but its text has to be undone.
class Editfns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    old = Fcurrent_buffer();
    buf = named_buffer(" editfns");
    Fset_buffer(buf);
    del_range(BEG, Z);
  }
  void TearDown() override {
    // The check reads whichever buffer is current, so a test that switches buffers must come back
    // to buf before it ends.
    EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);
    // Two tests clear this flag directly. The next test gets the same buffer and may expect
    // multibyte text, such as the two bytes of 233 in the byte-code rows.
    BVAR(XBUFFER(buf), enable_multibyte_characters) = Qt;
    Fset_buffer(old);
  }
  static lisp_object named_buffer(const char *name) { return Fget_buffer_create(build_string(name), Qnil); }
  // Bytes of the whole text, read across the gap.
  static std::string text() {
    std::string s;
    // Walks byte positions, not characters, and stops before Z_BYTE: a multibyte 233 gives the two
    // bytes C3 A9, a unibyte one just E9.
    for (intptr_t p = BEG_BYTE; p < Z_BYTE; p++) s += char(FETCH_BYTE(p));
    return s;
  }
  lisp_object old, buf;
};

lisp_object fix(intmax_t n) { return make_fixnum(n); }

TEST_F(Editfns, UnibyteBuffersTakeOneByteACharacter) {
  // Setting the flag converts no text, so it is done while the buffer is still empty.
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  // Each row: what is inserted into an empty unibyte buffer, and its bytes.
  struct row {
    const char *what;
    void (*insert_it)();
    std::string bytes;
  };
  // Whatever the character, one byte goes in. The raw-byte character 0x3FFFC8 is 0x3FFF00 + 0xC8
  // and gives C8; 0x4E2D keeps its low eight bits, 2D, once per repetition.
  const row rows[] = {
      {"insert 233", [] { lisp_object c = fix(233); Finsert(1, &c); }, "\xE9"},
      {"insert raw byte 200", [] { lisp_object c = fix(0x3FFFC8); Finsert(1, &c); }, "\xC8"},
      {"insert-char 0x4E2D", [] { Finsert_char(fix(0x4E2D), fix(2), Qnil); }, "\x2D\x2D"},
      {"insert-byte 200", [] { Finsert_byte(fix(200), fix(3), Qnil); }, "\xC8\xC8\xC8"},
      {"insert-char 233 x5000", [] { Finsert_char(fix(233), fix(5000), Qnil); }, std::string(5000, '\xE9')},
  };
  for (const row &r : rows) {
    del_range(BEG, Z);
    r.insert_it();
    EXPECT_EQ(text(), r.bytes) << r.what;
    // Z counts characters, so it matches the byte count when the buffer holds one character per
    // byte.
    EXPECT_EQ(Z - BEG, intptr_t(r.bytes.size())) << r.what;
  }
  // The characters fetched are the bytes themselves.
  del_range(BEG, Z);
  Finsert_byte(fix(200), fix(1), Qnil);
  insert_string("a");
  EXPECT_EQ(repr(Fchar_after(fix(1))), "200");
  EXPECT_EQ(repr(Fchar_before(fix(2))), "200");
  lisp_object s = Fbuffer_substring(fix(1), fix(3));
  EXPECT_FALSE(STRING_MULTIBYTE(s));
  // The literal is split because a hex escape takes in the hex digits that follow it: written
  // together, the "a" would become part of the number.
  EXPECT_EQ(std::string(SSDATA(s), size_t(SBYTES(s))), "\xC8" "a");
}

TEST_F(Editfns, InsertBufferSubstringConvertsBetweenTheForms) {
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  Finsert_byte(fix(200), fix(1), Qnil);
  insert_string("z");
  lisp_object multi = named_buffer(" editfns-multi");
  Fset_buffer(multi);
  del_range(BEG, Z);
  Finsert_buffer_substring(buf, Qnil, Qnil);
  EXPECT_EQ(repr(Fchar_after(fix(1))), std::to_string(0x3FFFC8));
  EXPECT_EQ(repr(Fchar_after(fix(2))), "122");
  // Two characters in three bytes: the raw byte 200 becomes the character 0x3FFFC8, stored in two
  // bytes, and z takes one. Positions count from 1, hence 3 and 4.
  EXPECT_EQ(Z, 3);
  EXPECT_EQ(Z_BYTE, 4);
  Fset_buffer(buf);
  Fkill_buffer(multi);
}

TEST_F(Editfns, NativeSubstringsOutsideTheNarrowingKeepTheirProperties) {
  insert_string("0123456789");
  Fput_text_property(fix(2), fix(4), Qface, symbol_named("bold"), Qnil);
  Fnarrow_to_region(fix(6), fix(9));
  // Buffer positions 1 to 6 become string positions 0 to 5, so the property put on 2 to 4 shows at
  // 1 to 3, although it lies wholly before the narrowing at 6.
  lisp_object s = make_buffer_string(1, 6, true);
  EXPECT_EQ(repr(Fobject_intervals(s)), "((0 1 nil) (1 3 (face bold)) (3 5 nil))");
  EXPECT_TRUE(NILP(Fobject_intervals(make_buffer_string(4, 10, true))));
  EXPECT_TRUE(NILP(Fobject_intervals(make_buffer_string(1, 6, false))));
  // SetUp empties the buffer without widening it, and the next test gets the same buffer.
  Fwiden();
}

// The printed value of calling F, or "error " and the error.
std::string call_code(const char *code, std::initializer_list<lisp_object> objects = {}) {
  lisp_object f = bc_function(bc_arity(0, 0), code, objects);
  lisp_object value = Qnil;
  // A signal leaves value at nil, and error_from gives nil when nothing was signaled, so err
  // decides which of the two is printed.
  lisp_object err = error_from([&] { value = Ffuncall(1, &f); });
  return NILP(err) ? repr(value) : "error " + repr(err);
}

TEST_F(Editfns, ByteCodeOperationsReachThePrimitives) {
  // Point 3 lies between "he" and "llo", the newline is at 6 and the end at 12. insert-n works
  // left to right: with a bad second argument "ab" is already in and "cd" is not reached. Reversed
  // bounds are swapped, and goto-char 50 returns 50 but stops at 12.
  struct row {
    const char *code, *result, *text;
  };
  // Each row runs in a buffer holding "hello\nworld" with point at 3.
  const row rows[] = {
      {"const \"ab\"\nconst 99\ninsert-n 2\nreturn", "nil", "heabcllo\nworld"},
      {"const \"ab\"\nconst x\nconst \"cd\"\ninsert-n 3\nreturn", "error (wrong-type-argument char-or-string-p x)",
       "heabllo\nworld"},
      {"const 233\ninsert\nreturn", "nil", "he\xC3\xA9llo\nworld"},
      {"const (1)\ninsert\nreturn", "error (wrong-type-argument char-or-string-p (1))", "hello\nworld"},
      {"const 9\nconst 2\nbuffer-substring\nreturn", "\"ello\nwo\"", "hello\nworld"},
      {"const 0\nconst 2\nbuffer-substring\nreturn", "error (args-out-of-range #<other> 0 2)", "hello\nworld"},
      {"const 4\nconst 2\ndelete-region\nreturn", "nil", "hlo\nworld"},
      {"const 2\nconst 20\ndelete-region\nreturn", "error (args-out-of-range #<other> 2 20)", "hello\nworld"},
      {"const 100\nchar-after\nreturn", "nil", "hello\nworld"},
      {"const 6\nchar-after\nreturn", "10", "hello\nworld"},
      {"following-char\npreceding-char\nlist-2\nreturn", "(108 101)", "hello\nworld"},
      {"const 50\ngoto-char\npoint\nlist-2\nreturn", "(50 12)", "hello\nworld"},
      {"const a\ngoto-char\nreturn", "error (wrong-type-argument integer-or-marker-p a)", "hello\nworld"},
      {"const 7\ngoto-char\ndiscard\nbolp\neolp\nconst 6\ngoto-char\ndiscard\nbolp\neolp\nlist-4\nreturn",
       "(t nil nil t)", "hello\nworld"},
      {"const 3\nconst 8\nnarrow-to-region\ndiscard\npoint-min\npoint-max\nbobp\nwiden\ndiscard\npoint-max\nlist-4\n"
       "return",
       "(3 8 t 12)", "hello\nworld"},
  };
  for (const row &r : rows) {
    del_range(BEG, Z);
    insert_string("hello\nworld");
    temp_set_point(current_buffer, 3);
    EXPECT_EQ(call_code(r.code), r.result) << r.code;
    EXPECT_EQ(text(), r.text) << r.code;
  }
}

// Saved excursions and restrictions, and the labels as redisplay sees them.
class Excursions : public Editfns {
 protected:
  // Counts the markers linked to the current text. A saved state that kept its marker after
  // unwinding would make the count grow.
  static int chain_length() {
    int n = 0;
    for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) n++;
    return n;
  }
  static lisp_object bounds() { return list2(make_fixnum(BEGV), make_fixnum(ZV)); }
  void SetUp() override {
    Editfns::SetUp();
    Fwiden();
    // Twenty characters run from 1 to 21, which the tests below print as the full bounds (1 21).
    insert_string("0123456789abcdefghij");
    temp_set_point(current_buffer, 5);
  }
};

TEST_F(Excursions, SavedMarkersLeaveTheChain) {
  int before = chain_length();
  const char *forms[] = {
      "(save-excursion (goto-char 3) (insert \"x\"))",
      "(save-restriction (narrow-to-region 2 4))",
      "(progn (narrow-to-region 2 10) (save-restriction (widen)) (widen))",
      "(save-restriction (narrow-to-region 2 8) (save-excursion (goto-char 3)))",
      "(condition-case nil (save-excursion (save-restriction (narrow-to-region 3 4) (error \"x\"))) (error nil))",
  };
  for (const char *f : forms) {
    Feval(form(f), Qt);
    EXPECT_EQ(chain_length(), before) << f;
  }
}

TEST_F(Excursions, SaveExcursionPutsBackTheFirstWindowsPoint) {
  load_window_lisp();
  lisp_object first = selected_window, shown = Fwindow_buffer(first);
  Fset_window_buffer(first, buf, Qnil);
  Fset_buffer(buf);
  temp_set_point(current_buffer, 5);
  lisp_object other = Fminibuffer_window(Qnil);
  lisp_object other_buffer = Fwindow_buffer(other);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_excursion();
  // The body shows the buffer in another window, selects that one and moves.
  Fset_window_buffer(other, buf, Qnil);
  Fselect_window(other, Qt);
  Fset_buffer(buf);
  Fgoto_char(make_fixnum(12));
  // The first window gets point 15 while another window is selected. Unwinding has to write 5
  // there too, besides moving the buffer's point back from 12.
  Fset_window_point(first, make_fixnum(15));
  unbind_to(count, Qnil);
  EXPECT_EQ(PT, 5);
  EXPECT_EQ(repr(Fwindow_point(first)), "5");
  // The windows outlive the test, so the selection and both shown buffers go back first. buf is
  // made current last because TearDown checks the current buffer.
  Fselect_window(first, Qt);
  Fset_window_buffer(other, other_buffer, Qnil);
  Fset_window_buffer(first, shown, Qnil);
  Fset_buffer(buf);
}

TEST_F(Excursions, LabeledNarrowingEndsWithTheCallersFrame) {
  ptrdiff_t count = specpdl_depth();
  // The narrowing records its own undoing on the binding stack, so the depth is taken before it.
  // Point 5 lies outside 8 to 12 and moves to 8.
  labeled_narrow_to_region(make_fixnum(8), make_fixnum(12), Qt);
  EXPECT_EQ(repr(bounds()), "(8 12)");
  EXPECT_EQ(PT, 8);
  Fwiden();
  EXPECT_EQ(repr(bounds()), "(8 12)");
  Fgoto_char(make_fixnum(10));
  unbind_to(count, Qnil);
  EXPECT_EQ(repr(bounds()), "(1 21)");
  EXPECT_EQ(PT, 5);
}

TEST_F(Excursions, RedisplaySeesTheUsersNarrowing) {
  Fnarrow_to_region(make_fixnum(2), make_fixnum(18));
  Finternal__labeled_narrow_to_region(make_fixnum(6), make_fixnum(10), Qt);
  lisp_object scratch = Fget_buffer_create(build_string(" editfns-plain"), Qnil);
  // Taken after both narrowings, so unbind_to undoes just the reset: 2 to 18 while it is in force,
  // 6 to 10 afterwards.
  ptrdiff_t count = specpdl_depth();
  reset_outermost_restrictions();
  EXPECT_EQ(repr(bounds()), "(2 18)");
  unbind_to(count, Qnil);
  EXPECT_EQ(repr(bounds()), "(6 10)");
  // Labels dropped meanwhile: the unwind drops the buffer's element and
  // leaves the bounds as they are.
  reset_outermost_restrictions();
  labeled_restrictions_remove_in_current_buffer();
  Fnarrow_to_region(make_fixnum(3), make_fixnum(4));
  unbind_to(count, Qnil);
  EXPECT_EQ(repr(bounds()), "(3 4)");
  Fwiden();
  EXPECT_EQ(repr(bounds()), "(1 21)");
  EXPECT_TRUE(NILP(labeled_restrictions)) << repr(labeled_restrictions);
  (void)scratch;
}

TEST_F(Excursions, SaveRestrictionRestoresAnotherBuffersNarrowing) {
  lisp_object other = named_buffer(" editfns-other");
  Fset_buffer(other);
  del_range(BEG, Z);
  insert_string("abcdefgh");
  Fnarrow_to_region(make_fixnum(2), make_fixnum(6));
  // The saved value belongs to the buffer current here. Restoring it while buf is current must
  // narrow the other buffer back to 2 to 6 and leave buf's own bounds alone.
  lisp_object saved = save_restriction_save();
  Fwiden();
  Fset_buffer(buf);
  save_restriction_restore(saved);
  EXPECT_EQ(repr(bounds()), "(1 21)");
  Fset_buffer(other);
  EXPECT_EQ(repr(bounds()), "(2 6)");
  Fwiden();
  Fset_buffer(buf);
}

}  // namespace
