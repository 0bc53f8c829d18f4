// libFuzzer target for font names, which come from users, X servers and
// font files: arbitrary bytes parsed as any name into a font-spec and as an
// XLFD into a spec and an entity; what parses is printed back in both
// XLFD forms and the fontconfig form and parsed again.  Every Lisp error
// (an invalid property, a digit run past a fixnum) is caught.  `make check'
// only compiles it (`make fuzz-build'); run it as read_fuzz.cc says, with
// font_name_fuzz.
#include <algorithm>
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
  static char long_name[1 << 18];
  ptrdiff_t long_len = std::min<ptrdiff_t>(ptrdiff_t(std::strlen(name)), sizeof long_name);
  std::memcpy(long_name, name, size_t(long_len));
  xfree(name);  // before anything that may signal
  lisp_object again = font_make_spec();
  if (len > 0) font_parse_xlfd(buf, len, again);
  font_parse_xlfd(long_name, long_len, again);
  font_unparse_fcname(font, 12, buf, sizeof buf);
}

// A copy that no collection moves; static, so that a signal leaks nothing.
static char copy[1 << 16];

static lisp_object parse_all(lisp_object) {
  ptrdiff_t len = std::min<ptrdiff_t>(input_size, sizeof copy);
  std::memcpy(copy, input, size_t(len));
  lisp_object spec = font_make_spec();
  if (font_parse_name(copy, len, spec) == 0) print_back(spec);
  lisp_object entity = font_make_entity();
  if (font_parse_xlfd(copy, len, entity) == 0) print_back(entity);
  lisp_object xspec = font_make_spec();
  if (font_parse_xlfd(copy, len, xspec) == 0) print_back(xspec);
  font_spec_from_name(make_unibyte_string(input, input_size));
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
