// libFuzzer target for font names, which come from users, X servers and
// font files: arbitrary bytes parsed as any name into a font-spec and as an
// XLFD into a spec and an entity; what parses is printed back in both
// XLFD forms and the fontconfig form and parsed again.  Every Lisp error
// (an invalid property, a digit run past a fixnum) is caught.  `make check'
// only compiles it (`make fuzz-build'); run it as read_fuzz.cc says, with
// font_name_fuzz.
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "font.h"
#include "rerid.h"

static lisp_object ignore_error(lisp_object) { return Qnil; }

static const char *input;
static ptrdiff_t input_size;

static void print_back(lisp_object font) {
  char buf[256];
  int len = font_unparse_xlfd(font, 0, buf, sizeof buf);
  char *name = font_dynamic_unparse_xlfd(font, 12);
  lisp_object long_name = make_unibyte_string(name, ptrdiff_t(std::strlen(name)));
  xfree(name);  // before anything that may signal
  lisp_object again = font_make_spec();
  if (len > 0) font_parse_xlfd(buf, len, again);
  font_parse_xlfd(SSDATA(long_name), SBYTES(long_name), again);
  font_unparse_fcname(font, 12, buf, sizeof buf);
}

static lisp_object parse_all(lisp_object) {
  // The parsers take a NUL-free region; a copy in a Lisp string lives as long as a signal may.
  lisp_object text = make_unibyte_string(input, input_size);
  lisp_object spec = font_make_spec();
  if (font_parse_name(SSDATA(text), SBYTES(text), spec) == 0) print_back(spec);
  lisp_object entity = font_make_entity();
  if (font_parse_xlfd(SSDATA(text), SBYTES(text), entity) == 0) print_back(entity);
  lisp_object xspec = font_make_spec();
  if (font_parse_xlfd(SSDATA(text), SBYTES(text), xspec) == 0) print_back(xspec);
  font_spec_from_name(text);
  return Qnil;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, true);
  (void)ready;
  input = reinterpret_cast<const char *>(data);
  input_size = ptrdiff_t(size);
  internal_condition_case_1(parse_all, Qnil, Qt, ignore_error);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  return 0;
}
