// libFuzzer target for the syntax scanners: arbitrary text under arbitrary
// syntax entries and `syntax-table' properties, moved over with
// forward-comment, scan-lists, scan-sexps, backward-prefix-chars and
// parse-partial-sexp (whole and in continued chunks), every Lisp error
// caught.  `make check' runs it for a few seconds (`make fuzz-run'); run it as
// read_fuzz.cc says, with syntax_fuzz.
//
// Input: byte 0 the switches (bit 0 properties honoured, 1 comments ignored,
// 2 escapable comment ends, 3 the `syntax-ppss' search, 4 column-0 defun
// starts, 5 non-ASCII as symbols); byte 1 the number of table entries N (at
// most 16), then N triples (character, class, flags); byte 2 + 3N the number
// of properties P (at most 8), then P quadruples (start, length, class,
// flags); the rest is the text, decoded as UTF-8 with raw bytes kept.
#include <algorithm>
#include <cstdint>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "insdel.h"
#include "rerid.h"
#include "syntax.h"

static lisp_object ignore_error(lisp_object) { return Qnil; }

static const uint8_t *input;
// Inputs that ran every scanner; a driver may read it.
unsigned long scanned_inputs;
static size_t input_size;

static lisp_object descriptor(uint8_t cls, uint8_t flags) {
  return Fcons(make_fixnum((cls % SYNTAX_MAX) | (intptr_t(flags) << 16)), Qnil);
}

// Run FN(ARGS) with every error caught, so one failing call does not end the input.
template <typename F>
static void guarded(F fn) {
  static F *current;
  current = &fn;
  internal_condition_case_1([](lisp_object) { (*current)(); return Qnil; }, Qnil, Qt, ignore_error);
}

static lisp_object run_scanners(lisp_object) {
  size_t i = 0;
  uint8_t switches = input[i++];
  parse_sexp_lookup_properties = switches & 1;
  parse_sexp_ignore_comments = switches & 2;
  comment_end_can_be_escaped = switches & 4;
  Vcomment_use_syntax_ppss = switches & 8 ? Qt : Qnil;
  open_paren_in_column_0_is_defun_start = switches & 16;
  multibyte_syntax_as_symbol = switches & 32;

  lisp_object table = Fcopy_syntax_table(Qnil);
  Fset_syntax_table(table);
  int entries = i < input_size ? input[i++] % 17 : 0;
  for (; entries > 0 && i + 3 <= input_size; entries--, i += 3)
    SET_RAW_SYNTAX_ENTRY(table, input[i], descriptor(input[i + 1], input[i + 2]));
  int props = i < input_size ? input[i++] % 9 : 0;
  const uint8_t *prop_bytes = input + i;
  int nprops = 0;
  for (; props > 0 && i + 4 <= input_size; props--, i += 4) nprops++;
  lisp_object text = make_string(reinterpret_cast<const char *>(input + i), intptr_t(input_size - i));
  insert_from_string(text, 0, 0, SCHARS(text), SBYTES(text), false);
  intptr_t z = ZV;
  for (int k = 0; k < nprops; k++) {
    const uint8_t *p = prop_bytes + 4 * k;
    intptr_t start = 1 + p[0] % z, end = std::min<intptr_t>(z, start + p[1] % 8);
    if (start < end)
      Fput_text_property(make_fixnum(start), make_fixnum(end), Qsyntax_table, descriptor(p[2], p[3]), Qnil);
  }
  syntax_propertize__done = z;

  for (intptr_t pos = 1; pos <= z; pos += 1 + pos / 8) {
    for (int count : {1, -1, 3, -3}) {
      guarded([&] {
        Fgoto_char(make_fixnum(pos));
        Fforward_comment(make_fixnum(count));
      });
      guarded([&] { Fscan_lists(make_fixnum(pos), make_fixnum(count), make_fixnum(0)); });
      guarded([&] { Fscan_lists(make_fixnum(pos), make_fixnum(count), make_fixnum(count > 0 ? 1 : -1)); });
      guarded([&] { Fscan_sexps(make_fixnum(pos), make_fixnum(count)); });
    }
    guarded([&] {
      Fgoto_char(make_fixnum(pos));
      Fbackward_prefix_chars();
    });
    guarded([&] {
      lisp_object state = Fparse_partial_sexp(make_fixnum(1), make_fixnum(pos), Qnil, Qnil, Qnil, Qnil);
      Fparse_partial_sexp(make_fixnum(pos), make_fixnum(z), Qnil, Qnil, state, Qnil);
      Fparse_partial_sexp(make_fixnum(pos), make_fixnum(z), make_fixnum(1), Qt, state, Qsyntax_table);
      Fparse_partial_sexp(make_fixnum(1), make_fixnum(z), Qnil, Qnil, Qnil, Qt);
    });
  }
  scanned_inputs++;
  return Qnil;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static lisp_object buffer;
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil,
                       buffer = Fget_buffer_create(build_string(" syntax-fuzz"), Qt), staticpro(&buffer), true);
  (void)ready;
  if (size == 0) return 0;
  input = data;
  input_size = size;
  Fset_buffer(buffer);
  Ferase_buffer();
  internal_condition_case_1(run_scanners, Qnil, Qt, ignore_error);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  return 0;
}
