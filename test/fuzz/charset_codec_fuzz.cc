// libFuzzer target for the charset-based codecs: arbitrary bytes decoded by
// ISO-2022 under several flag sets (7-bit with designations, locking and
// single shifts, EUC, compound text, long forms with revisions, directions
// and compositions), Shift_JIS with and without its kanji2 plane, Big5,
// charset lists and the legacy internal form, whole and in two blocks; the
// result encoded again and decoded back; and arbitrary multibyte text
// through every encoder.  Every multibyte result must be valid internal
// text.  `make check' runs it for a few seconds (`make fuzz-run'); run it as
// read_fuzz.cc says, with charset_codec_fuzz.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "character.h"
#include "charset.h"
#include "coding.h"
#include "eval.h"
#include "fileio.h"
#include "lread.h"
#include "rerid.h"

#include "codec_support.h"

static const char *const definitions[] = {
    "(define-charset-internal 'fz-kanji2 2 [33 126 33 126 0 0 0 0] nil nil nil nil nil nil nil nil #x200000"
    " nil nil nil nil '(:name fz-kanji2))",
    "(define-coding-system-internal 'fz-sjis2 ?S 'shift-jis '(ascii jisx0201-katakana jisx0208 fz-kanji2)"
    " nil nil nil nil nil ?? nil nil nil nil)",
    // Locking shifts in 7 bits (SO/SI), G1 designated on demand.
    "(define-coding-system-internal 'fz-iso7-lock ?i 'iso-2022 'iso-2022 nil nil nil nil nil nil nil nil nil"
    " [ascii nil nil nil] '(0 . 1) nil #x5c)",
    // Eight bits with every extension: long forms, revisions, directions, compositions, single shifts.
    "(define-coding-system-internal 'fz-iso8-all ?i 'iso-2022 'iso-2022 nil nil nil nil nil nil nil nil nil"
    " [ascii iso-8859-1-right nil nil] '(0 . 1) nil #x33f1)",
    // Level 4 and the safe replacement, with 94^2 sets designated at start.
    "(define-coding-system-internal 'fz-iso-level4 ?i 'iso-2022 '(ascii jisx0208 jisx0212 ksc5601) nil nil nil nil"
    " nil nil nil nil nil [ascii jisx0208 jisx0212 ksc5601] '(0 . 4) nil #x20820)",
    "(define-coding-system-internal 'fz-mixed ?x 'charset '(ascii jisx0201-katakana jisx0208) nil nil nil nil nil"
    " nil nil nil nil)",
};
static const char *const names[] = {
    "iso-2022-jp", "iso-2022-7bit", "euc-jp", "euc-kr", "euc-cn", "compound-text", "fz-iso7-lock", "fz-iso8-all",
    "fz-iso-level4", "iso-2022-7bit-dos", "shift_jis", "fz-sjis2", "big5", "iso-latin-1", "koi8-r",
    "windows-1252", "fz-mixed", "rerid-vomb", "rerid-vomb-mac"};

static void define_all() {
  Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  for (const char *file : {"macroexp", "base", "charsets", "codings"}) Fload(build_string(file), Qnil, Qt, Qnil, Qnil);
  for (const char *text : definitions) Feval(XCAR(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
  for (const char *name : names)
    if (NILP(Fcoding_system_p(intern(name)))) std::abort();  // a name the shipped Lisp lost
}

static lisp_object run(lisp_object) {
  lisp_object src = make_unibyte_string(reinterpret_cast<const char *>(input), ptrdiff_t(input_size));
  // The same bytes read as internal text: arbitrary characters and raw bytes for the encoders.
  lisp_object chars = Fdecode_coding_string(src, intern("utf-8-rerid"), Qnil, Qnil);
  check_internal(chars);
  size_t cut = input_size ? size_t(choice) % (input_size + 1) : 0;
  for (const char *name : names) {
    lisp_object cs = intern(name);
    lisp_object text = Fdecode_coding_string(src, cs, Qnil, Qnil);
    check_internal(text);
    check_internal(Fdecode_coding_string(Fencode_coding_string(text, cs, Qnil, Qnil), cs, Qnil, Qnil));
    check_internal(Fdecode_coding_string(Fencode_coding_string(chars, cs, Qnil, Qnil), cs, Qnil, Qnil));
    decode_in_two_blocks(cs, input, input_size, cut);
  }
  return Qnil;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return run_codec_input(data, size, define_all, run);
}
