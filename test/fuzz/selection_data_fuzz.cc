// libFuzzer target for X property data, which other clients write: bytes of
// any type, format and length converted to Lisp as a selection reply or a
// window property is.  The first byte chooses the type, the second the
// format; the rest, of exactly its length, is the data, so that the sanitizer
// sees any read past it.  A display record without a connection stands in
// for a display: atoms it cannot name become nil.  Every Lisp error is
// caught.  Run it as read_fuzz.cc says, with selection_data_fuzz.
#include <X11/Xatom.h>

#include <cstdint>

#include "alloc.h"
#include "eval.h"
#include "rerid.h"
#include "xselect.h"

static lisp_object ignore_error(lisp_object) { return Qnil; }

static x_display_info record;
static const uint8_t *input;
static ptrdiff_t input_size;
static Atom type;
static int format;

static lisp_object convert(lisp_object) {
  selection_data_to_lisp_data(&record, input, input_size, type, format);
  return Qnil;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, true);
  (void)ready;
  if (size < 2) return 0;
  record.atom_null = 300, record.atom_atom_pair = 301, record.atom_compound_text = 302;
  record.atom_utf8_string = 303, record.atom_clipboard = 304, record.atom_text = 305;
  const Atom types[] = {XA_STRING, XA_ATOM, XA_INTEGER, XA_CARDINAL, XA_WINDOW, 300, 301, 302, 303, 304, 305};
  type = types[data[0] % (sizeof types / sizeof *types)];
  const int formats[] = {8, 16, 32, 0, data[1]};
  format = formats[data[1] % 5];
  input = data + 2;
  input_size = ptrdiff_t(size - 2);
  internal_condition_case_1(convert, Qnil, Qt, ignore_error);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  return 0;
}
