// libFuzzer targets for the image loaders, one binary per type (the type's
// symbol is IMAGE_FUZZ_TYPE, e.g. Qpng): any bytes, as the :data of an image
// of that type looked up and prepared for display on an X frame.  With
// `max-image-size' at 64 pixels no load may keep an image larger than that,
// and none may allocate much more than a 64 x 64 image needs: run them with
// memory limits to catch one that does.  They need an X server, so they are
// not among the targets scripts/fuzz-run runs; run one by hand, without the
// leak check (the frame's fonts are made once and live to the end), with a
// scratch directory first (libFuzzer adds its finds to the first one), e.g.
//   export ASAN_OPTIONS=detect_leaks=0
//   test/x11/with-xvfb -- build-fuzz/png_fuzz -rss_limit_mb=2048 -malloc_limit_mb=128
//     -timeout=20 "$(mktemp -d)" test/fuzz/x11/png_corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "lisp_world.h"
#include "x_frame.h"

static lisp_object ignore_error(lisp_object) { return Qnil; }

static frame *f;
static lisp_object spec;

static lisp_object load(lisp_object) {
  int64_t id = lookup_image(f, spec, 0);
  image *img = image_from_id(f, id);
  if (!img) abort();
  prepare_image_for_display(f, img);
  if (!img->load_failed && (img->width > 64 || img->height > 64 || !img->pixmap)) {
    std::fprintf(stderr, "image_fuzz: a %dx%d image past the size limit\n", img->width, img->height);
    abort();
  }
  return Qnil;
}

// The display, frame and faces are made once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ensure_lisp_world();
  x_display_info *dpyinfo = open_x_terminal();
  if (!dpyinfo) {
    std::fprintf(stderr, "image_fuzz: no X display (run it under test/x11/with-xvfb)\n");
    exit(2);
  }
  lisp_object frame = make_test_x_frame(dpyinfo);
  f = XFRAME(frame);
  f->native_width = 640, f->native_height = 480;
  realize_test_x_frame_faces(frame);
  Vmax_image_size = make_fixnum(64);
  staticpro(&spec);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  spec = list5(Qimage, QCtype, IMAGE_FUZZ_TYPE, QCdata,
               make_unibyte_string(reinterpret_cast<const char *>(data), ptrdiff_t(size)));
  internal_condition_case_1(load, Qnil, Qt, ignore_error);
  spec = Qnil;
  static unsigned inputs;
  if (++inputs % 64 == 0) {
    clear_image_cache(f, Qt);
    garbage_collect();
  }
  return 0;
}
