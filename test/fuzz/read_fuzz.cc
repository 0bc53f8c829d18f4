// libFuzzer target for the reader: arbitrary bytes read object after object
// from a unibyte string, a multibyte string or a file stream (the first byte
// chooses), every Lisp error caught.  `make check' runs it for a few seconds (`make
// fuzz-run'); to run it with a collection at every safe point:
//   cmake -S . -B build-fuzz-stress -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//     -DRERID_FUZZ=ON -DRERID_GC_STRESS=ON
//   cmake --build build-fuzz-stress --target fuzz-targets
//   build-fuzz-stress/read_fuzz -max_total_time=600 -max_len=4096 CORPUS-DIR test/fuzz/read_corpus
#include <cstdint>
#include <cstdio>

#include "alloc.h"
#include "eval.h"
#include "lread.h"
#include "rerid.h"

static lisp_object ignore_error(lisp_object) { return Qnil; }

// Reading reaches few safe points, and one input may read thousands of
// objects: collect now and then, as the evaluator calling `read' would.
static void collect_now_and_then(intptr_t reads) {
  if (reads % 512 == 511) garbage_collect();
}

// Every object of the string STREAM, until its end or the first error.
static lisp_object read_string_objects(lisp_object stream) {
  lisp_object start = make_fixnum(0);
  for (intptr_t i = 0; i <= SCHARS(stream); i++) {
    collect_now_and_then(i);
    lisp_object r = Fread_from_string(stream, start, Qnil);
    if (BASE_EQ(XCDR(r), start)) break;
    start = XCDR(r);
  }
  return Qnil;
}

static lisp_object read_file_objects(lisp_object) {
  lisp_file_lexical_cookie(Qget_file_char);
  for (int i = 0; i < 100000; i++) {
    collect_now_and_then(i);
    read_internal_start(Qget_file_char, Qnil, Qnil, i & 1);
  }
  return Qnil;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A session past its preloading reads with purify-flag nil: left at t,
  // every symbol name read goes to pure storage until it overflows, and
  // then nothing is ever collected again.
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, true);
  (void)ready;
  if (size == 0) return 0;
  const char *text = reinterpret_cast<const char *>(data + 1);
  ptrdiff_t len = ptrdiff_t(size - 1);
  // Symbols go into an obarray of their own, so that millions of inputs do
  // not fill the real one.
  ptrdiff_t count = specpdl_depth();
  specbind(Qobarray, Fobarray_make(Qnil));
  switch (data[0] % 3) {
    case 0:
      internal_condition_case_1(read_string_objects, make_unibyte_string(text, len), Qt, ignore_error);
      break;
    case 1:
      internal_condition_case_1(read_string_objects, make_string(text, len), Qt, ignore_error);
      break;
    default: {
      FILE *f = fmemopen(const_cast<char *>(text), size_t(len), "r");
      if (!f) return 0;
      struct infile record = {f, 0, {0}};
      struct infile *previous = infile;
      infile = &record;
      unread_char = -1;
      internal_condition_case_1(read_file_objects, Qnil, Qt, ignore_error);
      free_saved_strings();
      close_infile_unwind(previous);
      break;
    }
  }
  unbind_to(count, Qnil);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();  // and between inputs
  return 0;
}
