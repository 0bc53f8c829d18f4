// libFuzzer target for the codecs: arbitrary bytes decoded by each UTF and
// raw-text coding system, from a unibyte and from a multibyte source, in one
// piece and in two blocks, then encoded again.  Every multibyte result must
// be valid internal text over its whole length, and the internal UTF-8
// must give back exactly the bytes it read.  `make check' runs it for a
// few seconds (`make fuzz-run'); run it as read_fuzz.cc says, with codec_fuzz.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "coding.h"
#include "eval.h"
#include "lread.h"
#include "rerid.h"

#include "codec_support.h"

static const char *const definitions[] = {
    "(define-coding-system-internal 'fz-raw ?r 'raw-text nil nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-u8 ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-u8-sig ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil t)",
    "(define-coding-system-internal 'fz-u8-internal ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil 'unix nil)",
    "(define-coding-system-internal 'fz-u16-le ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil t 'little)",
    "(define-coding-system-internal 'fz-u16-be ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil nil 'big)",
};
static const char *const names[] = {"fz-raw",       "fz-raw-dos",    "fz-u8",        "fz-u8-dos",
                                    "fz-u8-mac",    "fz-u8-sig",     "fz-u8-internal", "fz-u16-le",
                                    "fz-u16-le-dos", "fz-u16-be",     "fz-u16-be-mac"};

static void define_all() {
  for (const char *text : definitions) Feval(XCAR(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

static lisp_object run(lisp_object) {
  bool multibyte = choice & 1;
  lisp_object src = make_unibyte_string(reinterpret_cast<const char *>(input), ptrdiff_t(input_size));
  if (multibyte) src = Fdecode_coding_string(src, intern("fz-u8-internal"), Qnil, Qnil);
  check_internal(src);
  for (const char *name : names) {
    lisp_object cs = intern(name);
    lisp_object text = Fdecode_coding_string(src, cs, Qnil, Qnil);
    check_internal(text);
    check_internal(Fdecode_coding_string(Fencode_coding_string(text, cs, Qnil, Qnil), cs, Qnil, Qnil));
    size_t cut = input_size ? size_t(choice >> 1) % (input_size + 1) : 0;
    decode_in_two_blocks(cs, input, input_size, cut);
  }
  // The internal UTF-8 keeps every byte.
  lisp_object bytes = make_unibyte_string(reinterpret_cast<const char *>(input), ptrdiff_t(input_size));
  lisp_object cs = intern("fz-u8-internal");
  lisp_object back = Fencode_coding_string(Fdecode_coding_string(bytes, cs, Qnil, Qnil), cs, Qnil, Qnil);
  if (SBYTES(back) != intptr_t(input_size) || std::memcmp(SDATA(back), input, input_size) != 0) std::abort();
  return Qnil;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return run_codec_input(data, size, define_all, run);
}
