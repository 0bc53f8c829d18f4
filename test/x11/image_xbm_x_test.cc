// XBM images on a private server: pixels read back from the pixmaps against
// PIL's decode of the same files, raw rows from strings, bool-vectors and
// vectors, colours, which descriptions are valid, and the logged failures.
#include "image_fixture.h"

#include <random>
#include <sstream>

namespace {

// Pixels come back as rows of '#' and '.', the same form the tests use to describe their input, so
// expected and actual images compare directly and a mismatch prints as a picture.
class Xbm : public ImageFrameTest {
 protected:
  // IMG's pixels as rows of '#' (the face foreground) and '.' (else).
  std::vector<std::string> image_rows(image *img, unsigned long fg) {
    // ASSERT_NE would not compile here: it returns without a value, and this function returns
    // rows.
    EXPECT_NE(img->pixmap, 0u) << repr(img->spec) << messages();
    return rows_of(img->pixmap, img->width, img->height, fg);
  }
  unsigned long fg() { return default_face()->foreground; }
};

// An XBM text of W x H pixels from BITS (rows of '#' and '.').
std::string xbm_text(const std::vector<std::string> &bits) {
  // The first row sets the width, so BITS needs at least one row and every row must be as long as
  // the first.
  int w = int(bits[0].size()), h = int(bits.size());
  std::ostringstream out;
  out << "#define t_width " << w << "\n#define t_height " << h << "\nstatic unsigned char t_bits[] = {\n";
  char buf[16];
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x += 8) {
      int byte = 0;
      // Bit 0 is the leftmost pixel, so "#........#" becomes 0x01, 0x02. The test x + b < w leaves
      // the padding bits of a row's last byte zero.
      for (int b = 0; b < 8 && x + b < w; b++) byte |= (bits[size_t(y)][size_t(x + b)] == '#') << b;
      std::snprintf(buf, sizeof buf, "0x%02x", byte);
      // Only the final byte of the final row closes the array. At 33 x 2 a row takes five bytes,
      // so the tenth byte is followed by "};" and the nine before it by a comma.
      out << buf << (y == h - 1 && x + 8 >= w ? "};\n" : ", ");
    }
  return out.str();
}

TEST_F(Xbm, PixelsEqualPilDecode) {
  std::mt19937 rng(test_seed());
  std::bernoulli_distribution coin;
  // The widths fall below, on and just past whole bytes; 33 leaves a single pixel in its fifth
  // byte. Each width occurs once, which keeps the file names made from it distinct.
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {8, 2}, {13, 5}, {16, 4}, {33, 2}}) {
    std::vector<std::string> bits(size_t(h), std::string(size_t(w), '.'));
    for (auto &row : bits)
      for (char &c : row) c = coin(rng) ? '#' : '.';
    std::string text = xbm_text(bits), name = "r" + std::to_string(w) + ".xbm", path = write(name, text);
    std::string script = path + ".py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before python runs it.
    std::ofstream(script) << "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                             "w, h = im.size\nfor y in range(h):\n"
                             "  print(''.join('#' if im.getpixel((x, y)) else '.' for x in range(w)))\n";
    run_result pil = run_command("/usr/bin/python3 '" + script + "' '" + path + "'", true);
    std::vector<std::string> want;
    std::istringstream in(pil.out);
    for (std::string line; std::getline(in, line);) want.push_back(line);
    // PIL checks xbm_text first, so a later mismatch points at the loader and not at the input. A
    // script that prints nothing fails here too, as BITS is never empty.
    ASSERT_EQ(want, bits) << "PIL disagrees with the test's own encoding, seed " << test_seed();
    // The same text is loaded once from the file and once as a string, and both must give the same
    // pixels.
    for (lisp_object s : {spec(Qxbm, {QCfile, build_string(path.c_str())}), spec(Qxbm, {QCdata, str(text)})}) {
      image *img = load(s);
      ASSERT_NE(img, nullptr);
      ASSERT_FALSE(img->load_failed) << name << messages();
      EXPECT_EQ(image_rows(img, fg()), bits) << name << " seed " << test_seed();
    }
  }
}

TEST_F(Xbm, RawRowsOfEveryKind) {
  // 10 x 2: a row is two bytes, the leftmost pixel in bit 0.
  const std::vector<std::string> want = {"#........#", ".########."};
  // Row one sets bits 0 and 9. In row two 0xfe sets pixels 1 to 7 and 0x01 sets pixel 8.
  lisp_object rows_str[2] = {str(std::string("\x01\x02", 2)), str(std::string("\xfe\x01", 2))};
  // Pixel x of the second row is bit 16 + x, so bits 17 to 24 are its pixels 1 to 8.
  lisp_object bv = bits(32, {0, 9, 17, 18, 19, 20, 21, 22, 23, 24});  // 16 bits a row
  // Here each row is an object of its own, so the bool-vector counts from bit 0 and needs no
  // padding to 16.
  lisp_object mixed[2] = {rows_str[0], bits(10, {1, 2, 3, 4, 5, 6, 7, 8})};
  struct {
    const char *what;
    lisp_object data;
    // Nil stands for a stride equal to the width, 10, which is filled in when the spec is built.
    lisp_object stride = Qnil;
  } cases[] = {
      {"string", str(std::string("\x01\x02\xfe\x01", 4))},
      {"bool-vector", bv, make_fixnum(16)},
      {"vector of strings", Fvector(2, rows_str)},
      {"vector of a string and a bool-vector", Fvector(2, mixed)},
  };
  for (auto &c : cases) {
    lisp_object s = spec(Qxbm, {QCdata, c.data, intern(":data-width"), make_fixnum(10), intern(":data-height"),
                                make_fixnum(2), intern(":stride"), NILP(c.stride) ? make_fixnum(10) : c.stride});
    image *img = load(s);
    ASSERT_NE(img, nullptr) << c.what;
    ASSERT_FALSE(img->load_failed) << c.what << messages();
    EXPECT_EQ(img->width, 10);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(image_rows(img, fg()), want) << c.what;
  }
}

TEST_F(Xbm, ColoursFromTheSpecOrTheFace) {
  if (dpyinfo->visual->c_class != TrueColor || dpyinfo->n_planes != 24) GTEST_SKIP() << "colours as 24-bit pixels";
  // The channels are widened to unsigned long before the shift, since 255 shifted by 24 would not
  // fit in an int.
  auto pixel = [&](int r, int g, int b) {
    return (unsigned long)r << dpyinfo->red_offset | (unsigned long)g << dpyinfo->green_offset |
           (unsigned long)b << dpyinfo->blue_offset | dpyinfo->alpha_mask;
  };
  // One set and one clear pixel show both colours in a single image. The raw byte 0x01 below
  // describes the same two pixels.
  std::string text = xbm_text({"#."});
  lisp_object raw = str(std::string("\x01", 1));
  lisp_object dw = intern(":data-width"), dh = intern(":data-height");
  struct {
    lisp_object s;
    // The values expected at pixel 0, which is set, and pixel 1, which is clear. A colour the spec
    // leaves out is expected from the default face, as with the background of the last case.
    unsigned long on, off;
  } cases[] = {
      {spec(Qxbm, {QCdata, str(text)}), default_face()->foreground, default_face()->background},
      {spec(Qxbm, {QCdata, str(text), QCforeground, build_string("red"), QCbackground, build_string("blue")}),
       pixel(255, 0, 0), pixel(0, 0, 255)},
      {spec(Qxbm, {QCdata, raw, dw, make_fixnum(2), dh, make_fixnum(1), QCforeground, build_string("#00ff00")}),
       pixel(0, 255, 0), default_face()->background},
  };
  for (auto &c : cases) {
    image *img = load(c.s);
    ASSERT_FALSE(img->load_failed) << messages();
    EXPECT_EQ(drawable_pixels(img->pixmap, 2, 1), (std::vector<unsigned long>{c.on, c.off})) << repr(c.s);
  }
}

TEST_F(Xbm, WhichDescriptionsAreValid) {
  lisp_object dw = intern(":data-width"), dh = intern(":data-height"), stride = intern(":stride");
  auto raw = [&](lisp_object data, int w, int h, lisp_object stride_value = Qnil) {
    // A nil stride leaves :stride out of the spec altogether, which is how the default gets
    // tested.
    if (NILP(stride_value)) return spec(Qxbm, {QCdata, data, dw, make_fixnum(w), dh, make_fixnum(h)});
    return spec(Qxbm, {QCdata, data, dw, make_fixnum(w), dh, make_fixnum(h), stride, stride_value});
  };
  // One byte holds eight pixels, so this row is enough for width 8 and too short for width 9.
  lisp_object one_row[1] = {str("a")}, a_number[1] = {make_fixnum(1)};
  struct {
    const char *what;
    lisp_object s;
    // For several rows in one bool-vector the table expects a stride of the width rounded up to
    // whole bytes, 16 for width 10. A stride of 20 is refused although 40 bits would hold both
    // rows, and 31 bits fall one short of 2 x 16.
    bool valid;
  } cases[] = {
      {"two 8-pixel rows in two bytes", raw(str("ab"), 8, 2), true},
      {"two 8-pixel rows in one byte", raw(str("a"), 8, 2), false},
      // Width 12 reads two bytes a row, whatever the stride.
      {"12-pixel rows in one byte each", raw(str("ab"), 12, 2), false},
      {"12-pixel rows in two bytes each", raw(str("abcd"), 12, 2), true},
      {"a stride below the width", raw(str("ab"), 16, 2, make_fixnum(8)), false},
      {"a stride above the width", raw(str("abcd"), 8, 2, make_fixnum(16)), true},
      {"a stride above the width, short", raw(str("ab"), 8, 2, make_fixnum(16)), false},
      {"vector rows", raw(Fvector(1, one_row), 8, 1), true},
      {"vector rows too short", raw(Fvector(1, one_row), 9, 1), false},
      {"vector rows too few", raw(Fvector(1, one_row), 8, 2), false},
      {"vector of a number", raw(Fvector(1, a_number), 8, 1), false},
      {"bool-vector rows", raw(bits(32, {}), 10, 2, make_fixnum(16)), true},
      {"bool-vector rows too short", raw(bits(31, {}), 10, 2, make_fixnum(16)), false},
      {"bool-vector rows without their stride", raw(bits(32, {}), 10, 2), false},
      {"a bool-vector of one row", raw(bits(10, {}), 10, 1), true},
      {"bool-vector of one row with a small stride", raw(bits(8, {}), 16, 1, make_fixnum(8)), false},
      {"bool-vector of a wrong stride", raw(bits(40, {}), 10, 2, make_fixnum(20)), false},
      {"a number", raw(make_fixnum(3), 8, 1), false},
      {"no size", spec(Qxbm, {QCdata, str("ab")}), false},
      {"zero width", spec(Qxbm, {QCdata, str("ab"), dw, make_fixnum(0), dh, make_fixnum(1)}), false},
      {"XBM text", spec(Qxbm, {QCdata, str(xbm_text({"#"}))}), true},
      {"a file", spec(Qxbm, {QCfile, build_string("x.xbm")}), true},
      {"a file and data", spec(Qxbm, {QCfile, build_string("x.xbm"), QCdata, str(xbm_text({"#"}))}), false},
  };
  // Only the description is judged: "x.xbm" counts as valid though this test never creates it.
  for (auto &c : cases) EXPECT_EQ(valid_image_p(c.s), c.valid) << c.what;
}

TEST_F(Xbm, FailuresAreLogged) {
  std::string path = write("no-defines.xbm", "static char b[] = { 1 };\n");
  // The size is good but 'a' is not a number, so this file gets past the size check and fails
  // while its bits are read.
  write("letter.xbm", "#define l_width 8\n#define l_height 1\nstatic char b[] = { 'a' };\n");
  // The bare names in the table are looked up in this directory.
  Vx_bitmap_file_path = list1(build_string(dir.c_str()));
  struct {
    lisp_object s;
    // Each entry is matched as a substring, so the start of a message is enough.
    std::vector<std::string> log;  // in this order
  } cases[] = {
      {spec(Qxbm, {QCfile, build_string(path.c_str())}),
       {"Invalid image size (see `max-image-size')", "Error loading XBM image `(image :type xbm :file "}},
      {spec(Qxbm, {QCfile, build_string("letter.xbm")}), {"Error loading XBM image `(image :type xbm :file "}},
      {spec(Qxbm, {QCfile, build_string("missing.xbm")}), {"Cannot find image file `missing.xbm'"}},
  };
  for (auto &c : cases) {
    // Without this, a message left by the previous case could satisfy the search.
    clear_messages();
    image *img = load(c.s);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->load_failed);
    EXPECT_EQ(img->pixmap, 0u);
    std::string log = messages();
    size_t at = 0;
    for (auto &line : c.log) {
      // The search resumes at the previous match, so a message logged too early is not found.
      // After a miss it starts at npos, and the remaining lines are reported as missing too.
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << " in " << log;
    }
  }
  // A raw size beyond `max-image-size'.
  clear_messages();
  // Set only after the table, because the 8-pixel width of letter.xbm would exceed this limit and
  // change its failure. The two bytes below do cover 8 x 2, so the size alone is at fault.
  Vmax_image_size = make_fixnum(4);
  image *img = load(spec(Qxbm, {QCdata, str("ab"), intern(":data-width"), make_fixnum(8), intern(":data-height"), make_fixnum(2)}));
  EXPECT_TRUE(img->load_failed);
  EXPECT_NE(messages().find("Invalid image size (see `max-image-size')"), std::string::npos) << messages();
}

}  // namespace
