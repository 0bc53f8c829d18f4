// libFuzzer target for detection: arbitrary bytes, as unibyte or as
// multibyte text (the first byte chooses, and whether the block is the
// last), run through every category's detector, detect_coding on a record
// and detect_coding_system.  The bytes sit in a buffer of their exact size,
// so a read past the source is caught.  `make check' runs it for a
// few seconds (`make fuzz-run'); run it as read_fuzz.cc says, with coding_fuzz.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "lread.h"
#include "rerid.h"

// Registers a charset and a set of coding systems once, then feeds each input to the detection
// code. The entry turns the first byte into switches and the rest into a Lisp string, copies that
// string's bytes to a heap block and leaves pointer, counts and flags in the detect_ statics.
// run_detection reads them from there, because the condition handler passes it a single Lisp
// argument only. A Lisp error ends the run quietly, so findings come from crashes and sanitizer
// reports. In the table, the charset stands before the coding systems that list it, and the
// automatic ones after the pairs they name.
static const char *const definitions[] = {
    "(define-charset-internal 'fz-kanji 2 [33 126 33 126 0 0 0 0] nil nil ?B nil #x92 nil nil nil #x300000"
    " nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-iso7 ?i 'iso-2022 'iso-2022 nil nil nil nil nil nil nil nil nil"
    " [ascii nil nil nil] '(0 . 1) nil #x48)",
    "(define-coding-system-internal 'fz-iso7-tight ?i 'iso-2022 '(ascii fz-kanji) nil nil nil nil nil nil nil"
    " nil nil [ascii nil nil nil] '(0 . 1) nil #x48)",
    "(define-coding-system-internal 'fz-iso8-1 ?i 'iso-2022 '(ascii) nil nil nil nil nil nil nil nil nil"
    " [ascii ascii nil nil] '(0 . 1) nil #x1020)",
    "(define-coding-system-internal 'fz-iso8-2 ?i 'iso-2022 '(ascii fz-kanji) nil nil nil nil nil nil nil nil"
    " nil [ascii fz-kanji nil nil] '(0 . 1) nil #x20)",
    "(define-coding-system-internal 'fz-iso7-else ?i 'iso-2022 '(ascii fz-kanji) nil nil nil nil nil nil nil"
    " nil nil [ascii fz-kanji nil nil] '(0 . 1) nil #x58)",
    "(define-coding-system-internal 'fz-iso8-else ?i 'iso-2022 'iso-2022 nil nil nil nil nil nil nil nil nil"
    " [ascii nil nil nil] '(0 . 1) nil 0)",
    "(define-coding-system-internal 'fz-u8 ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-u8-sig ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil t)",
    "(define-coding-system-internal 'fz-u8-auto ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil"
    " '(fz-u8-sig . fz-u8))",
    "(define-coding-system-internal 'fz-u16-le ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil t 'little)",
    "(define-coding-system-internal 'fz-u16-be ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil t 'big)",
    "(define-coding-system-internal 'fz-u16-le-ns ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil nil"
    " 'little)",
    "(define-coding-system-internal 'fz-u16-be-ns ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil nil"
    " 'big)",
    "(define-coding-system-internal 'fz-u16-auto ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil"
    " '(fz-u16-le . fz-u16-be) 'big)",
    "(define-coding-system-internal 'iso-8859-fz ?l 'charset '(iso-8859-1) nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-multi ?l 'charset '(ascii fz-kanji unicode) nil nil nil nil nil nil nil"
    " nil nil)",
    "(define-coding-system-internal 'fz-sjis ?s 'shift-jis '(ascii iso-8859-1 fz-kanji) nil nil nil nil nil nil"
    " nil nil nil)",
    "(define-coding-system-internal 'fz-big5 ?b 'big5 '(ascii fz-kanji) nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-vomb ?v 'rerid-vomb 'rerid-vomb nil nil nil nil nil nil nil nil nil)",
};

// Each table entry must hold exactly one form: Fread_from_string returns the form consed to the
// end position, and only its car is evaluated.
static void define_all() {
  for (const char *text : definitions) Feval(XCAR(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

// Points into the entry's heap copy, so it is valid only while run_detection runs.
static const unsigned char *detect_src;
// The two counts differ when a character takes several bytes: a multibyte e-acute adds 1 to the
// characters and 2 to the bytes.
static intptr_t detect_chars, detect_bytes;
static bool detect_multibyte, detect_last;

static lisp_object run_detection(lisp_object) {
  for (int cat = 0; cat < coding_category_raw_text; cat++) {
    coding_system *rec = &coding_categories[cat];
    // A category that no coding system has claimed has a negative id, which must not reach
    // coding_id_name.
    if (rec->id < 0 || !rec->detector) continue;
    coding_system c;
    std::memset(&c, 0, sizeof c);
    setup_coding_system(coding_id_name(rec->id), &c);
    c.source_object = Qnil;
    c.source_data = detect_src;
    c.source_bytes = detect_bytes;
    c.source_chars = detect_chars;
    c.source_multibyte = detect_multibyte;
    c.ascii_prefix_bytes = 0;
    if (detect_last) c.mode |= last_block;
    detection_info info = {0, 0, 0};
    rec->detector(&c, &info);
    if (cat == coding_category_utf_8_auto || cat == coding_category_utf_16_auto || cat == 0) {
      // The detector ran with a prefix count of 0; the same record now gets -1 before check_utf_8
      // and detect_coding see it. The record is rebuilt on each pass, so nothing carries over to
      // the next category.
      c.ascii_prefix_bytes = -1;
      check_utf_8(&c);
      detect_coding(&c);
    }
  }
  for (bool highest : {false, true}) detect_coding_system(detect_src, detect_chars, detect_bytes, highest,
                                                          detect_multibyte, Qnil);
  // The ids are used without the loop's test for a negative one, so the table must keep giving
  // both automatic categories a coding system.
  for (int cat : {coding_category_utf_8_auto, coding_category_utf_16_auto})
    detect_coding_system(detect_src, detect_chars, detect_bytes, true, detect_multibyte,
                         coding_id_name(coding_categories[cat].id));
  // Line ends depend on the category: a newline is the single byte 0A in raw text, but 0A 00 in
  // little-endian and 00 0A in big-endian UTF-16.
  for (int cat : {coding_category_raw_text, coding_category_utf_16_le, coding_category_utf_16_be})
    detect_eol(detect_src, detect_bytes, cat);
  return Qnil;
}

// Handler for run_detection: arbitrary bytes may signal, and that counts as a normal end of the
// run.
static lisp_object ignore_error(lisp_object) { return Qnil; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, define_all(), true);
  (void)ready;
  if (size == 0) return 0;
  // For example, a first byte of 5 (bits 1 and 4) means multibyte text, not the last block, with
  // null byte detection inhibited.
  detect_multibyte = data[0] & 1;
  detect_last = data[0] & 2;
  inhibit_null_byte_detection = data[0] & 4;
  inhibit_iso_escape_detection = data[0] & 8;
  lisp_object text = detect_multibyte ? make_string(reinterpret_cast<const char *>(data + 1), ptrdiff_t(size - 1))
                                      : make_unibyte_string(reinterpret_cast<const char *>(data + 1),
                                                            ptrdiff_t(size - 1));
  // A copy of exactly the text's bytes: nothing past them may be read.
  detect_bytes = SBYTES(text);
  detect_chars = SCHARS(text);
  unsigned char *copy = static_cast<unsigned char *>(std::malloc(size_t(detect_bytes)));
  std::memcpy(copy, SDATA(text), size_t(detect_bytes));
  detect_src = copy;
  internal_condition_case_1(run_detection, Qnil, Qt, ignore_error);
  // Reached after a Lisp error too, since the handler returns here instead of unwinding past this
  // frame.
  std::free(copy);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  return 0;
}
