// Images without a display: the size limits, the search for image files
// along the image path, reading whole files, and the message log of failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Runs the size checks, the file lookup and the whole-file reader against real files in a
// temporary directory made for each test. SetUp saves three Lisp variables that steer image
// loading, so a test may overwrite them freely, and TearDown puts them back and deletes the
// directory. Tests create files through write(), aim the search variables at them and compare the
// Lisp result through str(). The message buffer is emptied before each test, so messages() holds
// no failures logged by an earlier one.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base"});
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/image-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Kept where the collector sees them: the fixture is on the heap.
    static bool protected_ = (staticpro(&saved_path), staticpro(&saved_data), staticpro(&saved_limit), true);
    (void)protected_;
    // The slots are refilled before each test but registered with staticpro once, since a static
    // local is initialized a single time.
    saved_path = Vx_bitmap_file_path;
    saved_data = Vdata_directory;
    saved_limit = Vmax_image_size;
    value_or_error("(save-current-buffer (set-buffer (get-buffer-create \"*Messages*\")) (let ((inhibit-read-only t)) (erase-buffer)))");
  }
  void TearDown() override {
    Vx_bitmap_file_path = saved_path;
    Vdata_directory = saved_data;
    Vmax_image_size = saved_limit;
    run_command("rm -rf '" + dir + "'");
  }
  // NAME may contain directories, which are created first. Binary mode keeps bytes such as NUL and
  // 0xff intact, and the temporary stream closes at the end of its statement, so the file is
  // complete when its path is returned.
  std::string write(const std::string &name, const std::string &text) {
    std::string path = dir + "/" + name;
    run_command("mkdir -p \"$(dirname '" + path + "')\"");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string messages() {
    return value_or_error("(save-current-buffer (set-buffer \"*Messages*\") (buffer-string))");
  }
  // A result that is no string, such as nil, comes back in printed form, so a failed lookup shows
  // as a readable mismatch.
  static std::string str(lisp_object s) { return STRINGP(s) ? std::string(SSDATA(s), SBYTES(s)) : repr(s); }

  std::string dir;
  static lisp_object saved_path, saved_data, saved_limit;
};
lisp_object Images::saved_path, Images::saved_data, Images::saved_limit;

TEST_F(Images, MaxImageSize) {
  frame *f = XFRAME(selected_frame);
  int32_t saved_w = f->native_width, saved_h = f->native_height;
  f->native_width = 100, f->native_height = 50;
  // An integer limit counts pixels per side, while a float scales the frame: 2.0 on 100x50 allows
  // 200x100. Without a frame, 0.5 allows 512, half of 1024. A nil limit still refuses sides of
  // zero or less.
  struct {
    const char *limit;
    frame *f;
    int width, height;
    bool ok;
  } rows[] = {
      {"1000", f, 1001, 10, false},      {"1000", f, 1000, 1000, true},   {"1000", f, 10, 1001, false},
      {"2.0", f, 200, 100, true},        {"2.0", f, 201, 1, false},       {"2.0", f, 1, 101, false},
      {"0.5", nullptr, 512, 512, true},  {"0.5", nullptr, 513, 1, false}, {"nil", f, 2147483647, 2147483647, true},
      {"large", f, 1, 1, true},          {"nil", f, 0, 5, false},         {"nil", f, 5, -1, false},
      {"1000", f, 0, 0, false},
  };
  for (auto &r : rows) {
    // The Lisp reader gives each limit its type: fixnum, float, nil or symbol.
    Vmax_image_size = Fcar(Fread_from_string(build_string(r.limit), Qnil, Qnil));
    EXPECT_EQ(check_image_size(r.f, r.width, r.height), r.ok) << r.limit << " " << r.width << "x" << r.height;
  }
  f->native_width = saved_w, f->native_height = saved_h;
}

TEST_F(Images, ClientImageSizeLimit) {
  // Without an image: one bit a pixel, rows padded to bytes.
  EXPECT_TRUE(x_check_image_size(nullptr, 2147483640, 1));
  // Rounding up to whole bytes adds 7 bits: 2147483640 + 7 just fits a 32-bit int, this width does
  // not.
  EXPECT_FALSE(x_check_image_size(nullptr, 2147483647, 1));
  EXPECT_TRUE(x_check_image_size(nullptr, 8, 2147483647));
  // Two bytes a row double the total past the int maximum, where one byte a row just reached it.
  EXPECT_FALSE(x_check_image_size(nullptr, 16, 2147483647));
}

TEST_F(Images, SearchPathOrder) {
  std::string data = write("data/images/a.pbm", "P1 1 1 1");
  std::string first = write("one/a.pbm", "P1 1 1 1");
  write("two/a.pbm", "P1 1 1 1");
  std::string second = write("two/b.pbm", "P1 1 1 1");
  Vdata_directory = build_string((dir + "/data/").c_str());
  Vx_bitmap_file_path = list2(build_string((dir + "/one").c_str()), build_string((dir + "/two").c_str()));
  // The images directory of the data directory first, then the path in order.
  EXPECT_EQ(str(image_find_image_file(build_string("a.pbm"))), data);
  // With the data directory's copy gone, the same name must fall through to the path.
  run_command("rm '" + data + "'");
  EXPECT_EQ(str(image_find_image_file(build_string("a.pbm"))), first);
  EXPECT_EQ(str(image_find_image_file(build_string("b.pbm"))), second);
  EXPECT_TRUE(NILP(image_find_image_file(build_string("c.pbm"))));
  int fd = -1;
  EXPECT_EQ(str(image_find_image_fd(build_string("b.pbm"), &fd)), second);
  ASSERT_GE(fd, 0);
  char buf[8] = {};
  EXPECT_EQ(read(fd, buf, 2), 2);
  EXPECT_EQ(std::string(buf), "P1");
  close(fd);
  // An absolute name needs no path.
  EXPECT_EQ(str(image_find_image_file(build_string(second.c_str()))), second);
}

TEST_F(Images, HandlerFileIsOpenedByItsFoundName) {
  std::string path = write("handled/h.pbm", "P1 1 1 0");
  // A handler that claims the directory and does every operation as usual.
  std::string form = "(progn (fset (quote image-test-handler) (lambda (op &rest args)"
                     "  (let ((inhibit-file-name-handlers (cons 'image-test-handler inhibit-file-name-handlers))"
                     "        (inhibit-file-name-operation op))"
                     "    (apply op args))))"
                     " (push (cons \"" + dir + "/handled\" 'image-test-handler) file-name-handler-alist) t)";
  // The handler inhibits itself for the operation it passes on; otherwise apply would enter it
  // again without end.
  ASSERT_EQ(value_or_error(form.c_str()), "t");
  Vx_bitmap_file_path = list1(build_string((dir + "/handled").c_str()));
  int fd = -1;
  lisp_object found = image_find_image_fd(build_string("h.pbm"), &fd);
  // Unregistered before the assertions, since a fatal one returns at once and would leave the
  // handler active for later tests.
  value_or_error("(setq file-name-handler-alist (cdr file-name-handler-alist))");
  EXPECT_EQ(str(found), path);
  ASSERT_GE(fd, 0);
  char buf[9] = {};
  EXPECT_EQ(read(fd, buf, 8), 8);
  EXPECT_EQ(std::string(buf), "P1 1 1 0");
  close(fd);
}

TEST_F(Images, SlurpReadsWholeFilesOnly) {
  // The explicit length, 11 header bytes plus 2 pixels, carries the text past its embedded NUL.
  write("whole.pbm", std::string("P5 2 1 255\n\0\xff", 13));
  Vx_bitmap_file_path = list1(build_string(dir.c_str()));
  ptrdiff_t size = -1;
  char *buf = slurp_image(build_string("whole.pbm"), &size, "PBM");
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string(buf, size), std::string("P5 2 1 255\n\0\xff", 13));
  xfree(buf);
  // A file whose size says 0 but that reads longer: it grew while read.
  ASSERT_EQ(symlink("/proc/self/status", (dir + "/grown.pbm").c_str()), 0);
  EXPECT_EQ(slurp_image(build_string("grown.pbm"), &size, "PBM"), nullptr);
  EXPECT_EQ(slurp_image(build_string("missing.pbm"), &size, "PBM"), nullptr);
  std::string log = messages();
  // A failed read is logged with the full path found, a failed search with the name as given.
  EXPECT_NE(log.find("Error loading PBM image `" + dir + "/grown.pbm'"), std::string::npos) << log;
  EXPECT_NE(log.find("Cannot find image file `missing.pbm'"), std::string::npos) << log;
  // Logged only: nothing in the echo area.
  EXPECT_TRUE(NILP(Fcurrent_message()));
}

}  // namespace
