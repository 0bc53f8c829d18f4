// Test support for the X image tests: a frame with realized faces on the
// private server, a scratch directory, the message log and the pixels of
// server pixmaps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "x_frame.h"

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "xfaces.h"
#include "xterm-display.h"

// The seed of randomised cases: RERID_SEED when set, else a fresh one.
inline unsigned test_seed() {
  static unsigned seed = [] {
    const char *s = std::getenv("RERID_SEED");
    return s ? unsigned(std::strtoul(s, nullptr, 10)) : std::random_device{}();
  }();
  return seed;
}

class ImageFrameTest : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    load_shipped_lisp({"macroexp", "base"});
    char tmpl[] = "/tmp/image-frame-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    static bool protected_ = (staticpro(&saved_path), staticpro(&saved_limit), staticpro(&saved_factor), true);
    (void)protected_;
    saved_path = Vx_bitmap_file_path;
    saved_limit = Vmax_image_size;
    saved_factor = Vimage_scaling_factor;
    fr = make_test_x_frame(dpyinfo);
    f = XFRAME(fr);
    f->column_width = 8, f->line_height = 16;
    f->native_width = 640, f->native_height = 480;
    realize_test_x_frame_faces(fr);
    clear_messages();
    blocked = interrupt_input_blocked;
  }
  void TearDown() override {
    if (f) {
      EXPECT_EQ(interrupt_input_blocked, blocked);
      free_frame_faces(f);
      free_test_x_frame(fr);
      Vx_bitmap_file_path = saved_path;
      Vmax_image_size = saved_limit;
      Vimage_scaling_factor = saved_factor;
      run_command("rm -rf '" + dir + "'");
    }
    XTerminalTest::TearDown();
  }
  static void clear_messages() {
    value_or_error(
        "(save-current-buffer (set-buffer (get-buffer-create \"*Messages*\")) (let ((inhibit-read-only t)) "
        "(erase-buffer)))");
  }
  static std::string messages() { return value_or_error("(save-current-buffer (set-buffer \"*Messages*\") (buffer-string))"); }
  // (image :type TYPE REST...)
  static lisp_object spec(lisp_object type, std::initializer_list<lisp_object> rest) {
    lisp_object list = Qnil;
    for (auto it = rest.end(); it != rest.begin();) list = Fcons(*--it, list);
    return Fcons(Qimage, Fcons(QCtype, Fcons(type, list)));
  }
  static lisp_object str(const std::string &bytes) { return make_unibyte_string(bytes.data(), ptrdiff_t(bytes.size())); }
  std::string write(const std::string &name, const std::string &bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The image of SPEC on F, prepared for display.
  image *load(lisp_object s, int face_id = DEFAULT_FACE_ID) {
    EXPECT_TRUE(valid_image_p(s)) << repr(s);
    image *img = image_from_id(f, lookup_image(f, s, face_id));
    if (img) prepare_image_for_display(f, img);
    return img;
  }
  // The pixels of DRAWABLE's W x H corner, rows top to bottom.
  std::vector<unsigned long> drawable_pixels(unsigned long drawable, int w, int h) {
    std::vector<unsigned long> out;
    XImage *x = XGetImage(dpyinfo->display, drawable, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!x) return out;
    for (int y = 0; y < h; y++)
      for (int xx = 0; xx < w; xx++) out.push_back(XGetPixel(x, xx, y));
    XDestroyImage(x);
    return out;
  }
  // The pixmap (MASK: the mask) of IMG as rows of '#' for PIXEL ON and '.'.
  std::vector<std::string> rows_of(unsigned long drawable, int w, int h, unsigned long on) {
    std::vector<unsigned long> px = drawable_pixels(drawable, w, h);
    std::vector<std::string> rows;
    if (px.size() != size_t(w) * size_t(h)) return rows;
    for (int y = 0; y < h; y++) {
      std::string row;
      for (int x = 0; x < w; x++) row += px[size_t(y * w + x)] == on ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  // A bool-vector of N bits, those at SET on.
  static lisp_object bits(int n, std::initializer_list<int> set) {
    lisp_object bv = bool_vector_fill(make_uninit_bool_vector(n), Qnil);
    for (int i : set) bool_vector_set(bv, i, true);
    return bv;
  }
  face *default_face() const { return FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID); }

  std::string dir;
  lisp_object fr = Qnil;
  struct frame *f = nullptr;
  int blocked = 0;
  static inline lisp_object saved_path, saved_limit, saved_factor;
};
