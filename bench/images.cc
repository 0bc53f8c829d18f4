// Benchmark: image files loaded through `image-size' on an X frame with the
// cache cleared before each load, their type from the file's extension;
// prints the best time of each file in microseconds, one "NAME US" line
// each, for bench/images.sh to set beside a decoder reading the same files.
// usage: bench-images RUNS FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "lisp_world.h"
#include "x_frame.h"
#include "xterm-display.h"

// The image type of NAME's extension; netpbm when none other fits.
static lisp_object type_of(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (dot && !std::strcmp(dot, ".png")) return Qpng;
  if (dot && !std::strcmp(dot, ".jpg")) return Qjpeg;
  if (dot && !std::strcmp(dot, ".tif")) return Qtiff;
  if (dot && !std::strcmp(dot, ".xpm")) return Qxpm;
  return Qpbm;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-images RUNS FILE...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  ensure_lisp_world();
  load_shipped_lisp({"macroexp", "base"});
  x_display_info *dpyinfo = open_x_terminal();
  if (!dpyinfo) {
    std::fprintf(stderr, "bench-images: no X display\n");
    return 1;
  }
  lisp_object frame = make_test_x_frame(dpyinfo);
  XFRAME(frame)->native_width = 1280, XFRAME(frame)->native_height = 1024;
  XFRAME(frame)->column_width = 8, XFRAME(frame)->line_height = 16;
  realize_test_x_frame_faces(frame);
  Vmax_image_size = Qnil;
  for (int i = 2; i < argc; i++) {
    lisp_object spec = list5(Qimage, QCtype, type_of(argv[i]), QCfile, build_string(argv[i]));
    double best = -1;
    lisp_object size = Qnil;
    for (int r = 0; r < runs; r++) {
      Fclear_image_cache(Qt, Qnil);
      auto t0 = std::chrono::steady_clock::now();
      size = Fimage_size(spec, Qt, frame);
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      if (best < 0 || us < best) best = us;
    }
    if (!FIXNUMP(Fcar(size)) || XFIXNUM(Fcar(size)) <= 30) {
      std::fprintf(stderr, "bench-images: %s did not load\n", argv[i]);
      return 1;
    }
    std::printf("%s %.0f\n", argv[i], best);
  }
  Fclear_image_cache(Qt, Qnil);
  return 0;
}
