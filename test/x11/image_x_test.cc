// Images on X frames, on a private server of test/x11/with-xvfb: PBM, PGM,
// PPM, PNG, TIFF and XPM pixels read back from the pixmaps against PIL's
// decode of the same files (JPEG against djpeg's), masks and transparency,
// the loaders' failures, PostScript drawn by an external interpreter, the per-frame cache with its sharing, ids,
// eviction and filters, colours on TrueColor and PseudoColor, backgrounds,
// pictures and the size queries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image_fixture.h"

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "process.h"
#include "process_world.h"
#include "timespec.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// Adds a test's extra frames, the saved eviction delay and the helpers that load a spec and read
// its pixels back. A null f means the base fixture set up no frame; both hooks then leave their
// own part undone, and the base TearDown still runs.
class ImageX : public ImageFrameTest {
 protected:
  void SetUp() override {
    ImageFrameTest::SetUp();
    if (!f) return;
    // staticpro registers the address of saved_delay as a garbage collection root. The variable is
    // one static shared by the tests, so the registration belongs in a function-level static that
    // runs once per process, while the value below is saved anew for each test.
    static bool protected_ = (staticpro(&saved_delay), true);
    (void)protected_;
    saved_delay = Vimage_cache_eviction_delay;
  }
  void TearDown() override {
    if (f) {
      // A test that makes one of these frames its f has to take it out of the list first.
      // Otherwise it would be freed here and the base TearDown would be left with an f that points
      // to a freed frame.
      for (lisp_object other : frames) drop_frame(other);
      Vimage_cache_eviction_delay = saved_delay;
    }
    ImageFrameTest::TearDown();
  }
  // A test X frame of COLUMN_WIDTH with its faces, 640 x 480 pixels.
  lisp_object new_frame(int column_width) {
    lisp_object frame = make_test_x_frame(dpyinfo);
    frames.push_back(frame);
    struct frame *nf = XFRAME(frame);
    // The sizes are set before the faces are realized, so that realization already sees them. The
    // column width also decides which image cache the frame gets: 8 shares the one of f, 12 has
    // its own.
    nf->column_width = column_width;
    nf->line_height = 16;
    nf->native_width = 640, nf->native_height = 480;
    realize_test_x_frame_faces(frame);
    return frame;
  }
  // Free FRAME's faces, and with them its share of the image cache, as the
  // deletion of an X frame does, then the frame.
  static void drop_frame(lisp_object frame) {
    free_frame_faces(XFRAME(frame));
    free_test_x_frame(frame);
  }
  static lisp_object data_spec(const std::string &bytes, std::initializer_list<lisp_object> more = {}) {
    lisp_object list = Qnil;
    // Consing puts new elements in front, so MORE is walked from its end to keep its order: {a, b}
    // gives (image :type pbm :data BYTES a b). The byte count is passed along with the bytes, so
    // raw samples of zero do not end the string.
    for (auto it = more.end(); it != more.begin();) list = Fcons(*--it, list);
    return Fcons(Qimage, Fcons(QCtype, Fcons(Qpbm, Fcons(QCdata, Fcons(make_unibyte_string(bytes.data(), bytes.size()), list)))));
  }
  // The image of SPEC on F in face FACE_ID, prepared for display.
  image *load(lisp_object s, int face_id = DEFAULT_FACE_ID, struct frame *on = nullptr) {
    on = on ? on : f;
    EXPECT_TRUE(valid_image_p(s)) << repr(s);
    // A loader's failure still gives an image, with load_failed set, so callers test that flag and
    // not the pointer. The validity check above is an EXPECT: it records a bad spec and goes on to
    // the lookup.
    image *img = image_from_id(on, lookup_image(on, s, face_id));
    if (img) prepare_image_for_display(on, img);
    return img;
  }
  // The pixels of IMG's pixmap, rows top to bottom.
  std::vector<unsigned long> pixels(image *img) {
    EXPECT_NE(img->pixmap, 0u) << repr(img->spec) << (img->load_failed ? " failed: " : " ") << messages();
    // Without a pixmap the failure is already recorded, and an empty vector goes back. Callers
    // that index the result therefore check its size first or have checked that the load
    // succeeded.
    if (!img->pixmap) return {};
    XImage *x = XGetImage(dpyinfo->display, img->pixmap, 0, 0, img->width, img->height, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (!x) return out;
    // Row-major order: the pixel at (x, y) is element y * width + x, the order in which the netpbm
    // samples and the reference decodes come too.
    for (int y = 0; y < img->height; y++)
      for (int xx = 0; xx < img->width; xx++) out.push_back(XGetPixel(x, xx, y));
    XDestroyImage(x);
    return out;
  }
  bool truecolor() const { return dpyinfo->visual->c_class == TrueColor && dpyinfo->n_planes == 24; }
  // Composes the pixel that a 24-plane TrueColor visual holds for 8-bit channels. With offsets 16,
  // 8 and 0, rgb8(255, 0x12, 0) is 0xff1200 together with the display's alpha bits, which have to
  // be there for the comparison with a read-back pixel to hold. Meaningful when truecolor() is
  // true.
  unsigned long rgb8(int r, int g, int b) const {
    return (unsigned long)r << dpyinfo->red_offset | (unsigned long)g << dpyinfo->green_offset |
           (unsigned long)b << dpyinfo->blue_offset | dpyinfo->alpha_mask;
  }
  int channel(unsigned long p, int offset) const { return int((p >> offset) & 0xff); }
  // The default face's attributes with another foreground, realized.
  int face_with_foreground(const char *color) {
    // Works on a copy of the attribute vector, so the default face itself stays as it is. The
    // result is a face id, to be passed to lookup_image or load.
    lisp_object attrs[LFACE_VECTOR_SIZE];
    std::memcpy(attrs, default_face()->lface, sizeof attrs);
    attrs[LFACE_FOREGROUND_INDEX] = build_string(color);
    return lookup_face(f, attrs);
  }

  std::vector<lisp_object> frames;  // made by new_frame, besides f
  static inline lisp_object saved_delay;
};

// A netpbm file of KIND (1-6) of W x H random samples up to MAXVAL, with a
// comment in its header.
std::string netpbm_file(int kind, int w, int h, int maxval, std::mt19937 &rng) {
  std::ostringstream out;
  out << 'P' << kind << "\n# made by the test\n" << w << ' ' << h;
  // The bitmap kinds 1 and 4 have no maximum in their header. For the others a second comment
  // stands between the height and the maximum, so that the reader has to skip comments inside the
  // header as well as after the magic number.
  if (kind != 1 && kind != 4) out << " #between\n" << maxval;
  out << '\n';
  int per_pixel = (kind == 3 || kind == 6) ? 3 : 1;
  std::uniform_int_distribution<int> sample(0, (kind == 1 || kind == 4) ? 1 : maxval);
  if (kind == 4) {
    // Raw bitmap rows are padded to whole bytes. At a width of 13 a row takes two bytes: the
    // second carries pixels 8 to 12 in its upper five bits, and its last three bits are written as
    // zero without drawing a sample.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x += 8) {
        int byte = 0;
        for (int b = 0; b < 8; b++) byte = byte << 1 | (x + b < w ? sample(rng) : 0);
        out << char(byte);
      }
  } else {
    for (int i = 0; i < w * h * per_pixel; i++) {
      int s = sample(rng);
      // Plain samples are decimal numbers with a line break after every seventh, wherever that
      // falls in a row, so line ends carry no meaning. Raw samples above 255 take two bytes, high
      // byte first: 1000 is written as 3 and 232.
      if (kind <= 3)
        out << s << ((i % 7 == 6) ? "\n" : " ");
      else if (maxval > 255)
        out << char(s >> 8) << char(s & 0xff);
      else
        out << char(s);
    }
  }
  return out.str();
}

// PIL's decode of PATH: per pixel "R G B" at 8 bits (mono: 0 black, 255 white).
std::vector<std::string> pil_decode(const std::string &path) {
  std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "for p in im.getdata():\n"
      "  if im.mode == 'RGB': print(*p)\n"
      "  elif im.mode in ('I', 'I;16'): print(p >> 8, p >> 8, p >> 8)\n"
      "  else: print(p, p, p)\n";
  std::string script_path = path + ".py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 is started on it.
  std::ofstream(script_path) << script;
  run_result r = run_command("/usr/bin/python3 '" + script_path + "' '" + path + "'", true);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ImageX, PixelsEqualPilDecode) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  std::mt19937 rng(test_seed());
  struct {
    int kind, w, h, maxval;
  } rows[] = {{1, 5, 3, 1},    {2, 4, 3, 255}, {2, 3, 2, 100},  {2, 3, 2, 65535}, {3, 4, 3, 255},
              {3, 2, 2, 1000}, {4, 13, 3, 1},  {4, 8, 2, 1},    {5, 7, 5, 255},   {5, 3, 3, 65535},
              {5, 4, 2, 15},   {6, 6, 4, 255}, {6, 3, 3, 65535}, {6, 2, 2, 7}};
  face *dflt = default_face();
  ASSERT_NE(dflt, nullptr);
  for (auto &r : rows) {
    // Kind, width and maximum together differ from row to row. A repeated name would make an equal
    // :file spec, and the lookup answers an equal spec with the image it already has, not with the
    // new file.
    std::string name = "p" + std::to_string(r.kind) + "-" + std::to_string(r.w) + "-" + std::to_string(r.maxval) + ".pnm";
    std::string bytes = netpbm_file(r.kind, r.w, r.h, r.maxval, rng);
    std::string path = write(name, bytes);
    std::vector<std::string> expected = pil_decode(path);
    // Also guards the indexing of expected below: when PIL fails to decode the file the list comes
    // back short or empty, and the test stops here.
    ASSERT_EQ(expected.size(), size_t(r.w * r.h)) << name << " seed " << test_seed();
    // From the file, and from the same bytes in :data.
    for (lisp_object s : {spec(Qpbm, {QCfile, build_string(path.c_str())}), data_spec(bytes)}) {
      image *img = load(s);
      ASSERT_NE(img, nullptr);
      ASSERT_FALSE(img->load_failed) << name << messages();
      ASSERT_EQ(img->width, r.w);
      ASSERT_EQ(img->height, r.h);
      std::vector<unsigned long> got = pixels(img);
      for (size_t i = 0; i < got.size(); i++) {
        int er, eg, eb;
        std::istringstream(expected[i]) >> er >> eg >> eb;
        // Bitmaps are drawn in the face's colours, not in black and white. PIL reports a set bit
        // as 0, black, and that is the face's foreground; a clear bit, 255, is its background.
        if (r.kind == 1 || r.kind == 4) {
          EXPECT_EQ(got[i], er == 0 ? dflt->foreground : dflt->background) << name << " pixel " << i;
          continue;
        }
        // PIL rounds where the scaling truncates: one step a channel apart at most.
        int gr = channel(got[i], dpyinfo->red_offset), gg = channel(got[i], dpyinfo->green_offset),
            gb = channel(got[i], dpyinfo->blue_offset);
        // With a maximum of 255 nothing is scaled and the match must be exact. Otherwise three
        // steps are allowed over the sum of the channels: 50 of 100 is 127.5, which truncates to
        // 127 and rounds to 128, and a grey pixel has that difference in all three channels.
        EXPECT_LE(std::abs(gr - er) + std::abs(gg - eg) + std::abs(gb - eb), r.maxval == 255 ? 0 : 3)
            << name << " pixel " << i << " got " << gr << " " << gg << " " << gb << " PIL " << expected[i]
            << " seed " << test_seed();
      }
    }
  }
}

TEST_F(ImageX, LoaderFailuresAreLoggedOnly) {
  // Without a size limit the size messages below come from the numbers themselves: a zero width, a
  // missing height, or values too large for an int. 4294967297 is 2^32 + 1 and would pass as 1 if
  // it were cut to 32 bits. The raw rows are one byte short: two 16-bit samples need 4 bytes and
  // get 3, and two rows of 9 bits need 2 bytes each and also get 3 in all.
  Vmax_image_size = Qnil;
  struct {
    std::string data;
    const char *message;
  } rows[] = {
      {"P7 1 1 1", "Not a PBM image: `(image :type pbm :data "},
      {"P", "Not a PBM image"},
      {"Q1 1 1 1", "Not a PBM image"},
      {"P2 1 1 70000 5", "Unsupported maximum PBM color value"},
      {"P2 1 1 0 0", "Unsupported maximum PBM color value"},
      {"P6 1 1", "Unsupported maximum PBM color value"},
      {std::string("P5 2 1 65535\n\1\2\3", 16), "Invalid image size in image `(image"},
      {std::string("P6 1 1 255\n\1\2", 13), "Invalid image size in image"},
      {std::string("P4 9 2\n\1\2\3", 10), "Invalid image size in image"},
      {"P3 1 1 255 1 2", "Invalid pixel value in image `(image"},
      {"P2 2 1 255 1 x", "Invalid pixel value in image"},
      {"P1 0 1", "Invalid image size (see `max-image-size')"},
      {"P1 1", "Invalid image size (see `max-image-size')"},
      {"P5 99999999999 1 255\n", "Invalid image size (see `max-image-size')"},
      {"P5 1 4294967297 255\n", "Invalid image size (see `max-image-size')"},
  };
  for (auto &r : rows) {
    // The log is emptied for each row, so a message found below was logged by this row's load.
    clear_messages();
    image *img = load(data_spec(r.data));
    ASSERT_NE(img, nullptr) << r.data;
    EXPECT_TRUE(img->load_failed) << r.data;
    EXPECT_EQ(img->pixmap, 0u) << r.data;
    // A failed image without a :width of its own is 30 pixels wide, so it still takes up space in
    // the display.
    EXPECT_EQ(img->width, 30) << r.data;
    EXPECT_NE(messages().find(r.message), std::string::npos) << r.data << ": " << messages();
    // The report goes to the message log alone; the echo area must stay empty.
    EXPECT_TRUE(NILP(Fcurrent_message())) << r.data;
  }
  // The same failing spec again: the failed image is freed and its id taken by the retry.
  lisp_object bad = data_spec("P7");
  int64_t first = lookup_image(f, bad, DEFAULT_FACE_ID);
  image *failed = image_from_id(f, first);
  int64_t used = f->image_cache_->used;
  // The retry frees the failed image and makes a new one in its slot, so the number of slots in
  // use stays the same. The pointer taken before this call must not be followed afterwards, which
  // is why the image is fetched again by its id below.
  EXPECT_EQ(lookup_image(f, bad, DEFAULT_FACE_ID), first);
  EXPECT_EQ(f->image_cache_->used, used);
  EXPECT_TRUE(image_from_id(f, first)->load_failed);
  (void)failed;
  // A failed image takes the :width and :height it was given.
  image *img = load(data_spec("P9", {QCwidth, make_fixnum(7), QCheight, make_fixnum(9)}));
  EXPECT_EQ(img->width, 7);
  EXPECT_EQ(img->height, 9);
  // A missing file, then found at the next lookup.
  clear_messages();
  // The spec names the file without a directory, so the search path has to include the test's own
  // directory for the file to be found once it is written.
  Vx_bitmap_file_path = list1(build_string(dir.c_str()));
  lisp_object s = spec(Qpbm, {QCfile, build_string("late.pbm")});
  img = load(s);
  EXPECT_TRUE(img->load_failed);
  EXPECT_NE(messages().find("Cannot find image file `late.pbm'"), std::string::npos) << messages();
  write("late.pbm", "P1 2 1 1 0");
  img = load(s);
  EXPECT_FALSE(img->load_failed);
  EXPECT_EQ(img->width, 2);
}

TEST_F(ImageX, MonoColoursAndSamples) {
  face *dflt = default_face();
  // In a plain bitmap 1 is foreground and 0 is background, so the digits 1 0 0 1 give a 2 x 2
  // diagonal.
  image *img = load(data_spec("P1 2 2 1 0 0 1"));
  EXPECT_EQ(pixels(img), (std::vector<unsigned long>{dflt->foreground, dflt->background, dflt->background,
                                                     dflt->foreground}));
  // Too few digits: the rest is background.
  img = load(data_spec("P1 3 1 1"));
  EXPECT_EQ(pixels(img), (std::vector<unsigned long>{dflt->foreground, dflt->background, dflt->background}));
  // Colours of the spec, the background becoming the image's.
  img = load(data_spec(std::string("P4 2 1\n\x80", 8),
                       {QCforeground, build_string("#ff0000"), QCbackground, build_string("#0000ff")}));
  std::vector<unsigned long> got = pixels(img);
  ASSERT_EQ(got.size(), 2u);
  XColor red = {}, blue = {};
  red.pixel = got[0], blue.pixel = got[1];
  // The server translates the pixels back into colours, so this part also works where a pixel is
  // an index into a colormap. Its channels run to 65535, and the bounds leave room for a colour
  // that is only the nearest one available.
  XQueryColor(dpyinfo->display, dpyinfo->colormap, &red);
  XQueryColor(dpyinfo->display, dpyinfo->colormap, &blue);
  EXPECT_GT(red.red, 60000);
  EXPECT_LT(red.blue, 5000);
  EXPECT_GT(blue.blue, 60000);
  EXPECT_LT(blue.red, 5000);
  EXPECT_TRUE(img->background_valid);
  EXPECT_EQ(img->background, got[1]);
  if (truecolor()) {
    // Samples above the maximum count as the maximum; two-byte samples.
    img = load(data_spec("P2 3 1 10 20 5 0"));
    EXPECT_EQ(pixels(img), (std::vector<unsigned long>{rgb8(255, 255, 255), rgb8(127, 127, 127), rgb8(0, 0, 0)}));
    // Two-byte samples end up as their high bytes in an 8-bit channel: 0xff00 gives 255, 0x1234
    // gives 0x12, and 0x00ff gives 0.
    img = load(data_spec(std::string("P6 1 1 65535\n\xff\x00\x12\x34\x00\xff", 20)));
    EXPECT_EQ(pixels(img), (std::vector<unsigned long>{rgb8(255, 0x12, 0)}));
    // Raw one-byte samples, above the maximum too, as the plain ones.
    img = load(data_spec(std::string("P5 3 1 10\n\x14\x05\x00", 13)));
    EXPECT_EQ(pixels(img), (std::vector<unsigned long>{rgb8(255, 255, 255), rgb8(127, 127, 127), rgb8(0, 0, 0)}));
    img = load(data_spec(std::string("P6 2 1 255\n\xff\x12\x00\x00\x00\xff", 17)));
    EXPECT_EQ(pixels(img), (std::vector<unsigned long>{rgb8(255, 0x12, 0), rgb8(0, 0, 255)}));
  }
  // Raw rows of more than a byte, each starting on a byte of its own.
  img = load(data_spec(std::string("P4 10 2\n\xa0\x40\x00\xc0", 12)));
  unsigned long fg = dflt->foreground, bg = dflt->background;
  EXPECT_EQ(pixels(img), (std::vector<unsigned long>{fg, bg, fg, bg, bg, bg, bg, bg, bg, fg,  //
                                                     bg, bg, bg, bg, bg, bg, bg, bg, fg, fg}));
}

// Raw grey and pixel maps of one- and two-byte samples, samples above the
// maximum among them, give the pixels of the same samples written plainly
// (which the loader reads one pixel at a time), with and without gamma, on
// this display's visual.
TEST_F(ImageX, RawSamplesAsTheirPlainForm) {
  std::mt19937 rng(test_seed());
  const int w = 5, h = 3;
  struct {
    int kind, maxval;
  } rows[] = {{5, 255}, {5, 7},    {5, 256},   {5, 257},  {5, 1000},  {5, 65535},
              {6, 255}, {6, 100}, {6, 256}, {6, 4097}, {6, 65535}};
  for (double gamma : {0.0, 2.2}) {
    f->gamma = gamma;
    for (auto &r : rows) {
      bool two = r.maxval > 255;
      int per = r.kind == 6 ? 3 : 1;
      // Every sample width's extremes first, the rest anywhere in the width.
      std::uniform_int_distribution<int> any(0, two ? 65535 : 255);
      // The third value is one above the maximum, held to what the sample width can store: for a
      // maximum of 7 the list starts 0, 7, 8, 255, and for 255 it starts 0, 255, 255, 255. The raw
      // and the plain form therefore both meet samples beyond the maximum.
      std::vector<int> samples = {0, r.maxval, std::min(r.maxval + 1, two ? 65535 : 255), two ? 65535 : 255};
      while (samples.size() < size_t(w * h * per)) samples.push_back(any(rng));
      std::string header = std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(r.maxval) + "\n";
      // Kind 5 becomes 2 and kind 6 becomes 3, the plain kinds of the same contents. The header
      // ends in a single newline, after which the raw samples start at once.
      std::string raw = "P" + std::to_string(r.kind) + " " + header, plain = "P" + std::to_string(r.kind - 3) + " " + header;
      for (int v : samples) {
        if (two) raw += char(v >> 8);
        raw += char(v & 0xff);
        plain += std::to_string(v) + " ";
      }
      std::string what = raw.substr(0, raw.find('\n')) + " gamma " + std::to_string(gamma) + " seed " +
                         std::to_string(test_seed());
      image *plain_img = load(data_spec(plain));
      ASSERT_FALSE(plain_img->load_failed) << what << messages();
      std::vector<unsigned long> expected = pixels(plain_img);
      image *raw_img = load(data_spec(raw));
      ASSERT_FALSE(raw_img->load_failed) << what << messages();
      EXPECT_EQ(pixels(raw_img), expected) << what;
      // Equal pixels are not enough: both ways of reading must also account for the same number of
      // allocated colours, since those are given back when the image is freed.
      EXPECT_EQ(raw_img->color_count, plain_img->color_count) << what;
    }
  }
  f->gamma = 0;
}

TEST_F(ImageX, OneImageForOneSpecAndFace) {
  lisp_object s = data_spec("P1 1 1 1");
  int64_t id = lookup_image(f, s, DEFAULT_FACE_ID);
  EXPECT_EQ(lookup_image(f, s, DEFAULT_FACE_ID), id);
  // An equal spec is the same image; the animation keys do not change its hash.
  EXPECT_EQ(lookup_image(f, Fcopy_sequence(s), DEFAULT_FACE_ID), id);
  lisp_object animated = data_spec("P1 1 1 1", {QCanimate_buffer, Qnil});
  // The hash alone is compared here. The animated spec has one key more, so it is not equal to s,
  // and nothing is claimed about the two sharing an id.
  EXPECT_EQ(image_from_id(f, lookup_image(f, animated, DEFAULT_FACE_ID))->hash, image_from_id(f, id)->hash);
  int red = face_with_foreground("red");
  ASSERT_GT(red, DEFAULT_FACE_ID);
  // A bitmap is drawn in the colours of its face, so the same spec under a face with another
  // foreground has to be a second image with its own id.
  int64_t other = lookup_image(f, s, red);
  EXPECT_NE(other, id);
  EXPECT_NE(image_from_id(f, other)->face_foreground, image_from_id(f, id)->face_foreground);
  EXPECT_EQ(lookup_image(f, s, red), other);
  // A face id out of range is the default face.
  EXPECT_EQ(lookup_image(f, s, 100000), id);
  // A freed id is taken by the next new image.
  ASSERT_TRUE(NILP(Fimage_flush(s, fr)));
  EXPECT_EQ(image_from_id(f, id), nullptr);
  EXPECT_EQ(image_from_id(f, other), nullptr);
  int64_t fresh = lookup_image(f, data_spec("P1 1 1 0"), DEFAULT_FACE_ID);
  EXPECT_EQ(fresh, std::min(id, other));
  EXPECT_TRUE(f->garbaged);
  EXPECT_TRUE(signals_matching([&] { Fimage_flush(list1(Qimage), fr); }, "Invalid image specification"));
}

TEST_F(ImageX, FramesOfOneColumnWidthShareACache) {
  lisp_object fr2 = new_frame(8), fr3 = new_frame(12);
  frame *f2 = XFRAME(fr2), *f3 = XFRAME(fr3);
  ASSERT_NE(f->image_cache_, nullptr);
  EXPECT_EQ(f2->image_cache_, f->image_cache_);
  EXPECT_NE(f3->image_cache_, f->image_cache_);
  // The count is of frames using the cache: f and f2. The third frame has a cache of its own and
  // does not add to it.
  EXPECT_EQ(f->image_cache_->refcount, 2);
  lisp_object s = data_spec("P1 1 1 1");
  int64_t id = lookup_image(f, s, DEFAULT_FACE_ID);
  image *img = image_from_id(f2, id);
  ASSERT_NE(img, nullptr);
  // Prepared through the second frame, so there is a pixmap on the server that can be read after
  // the first frame has gone.
  prepare_image_for_display(f2, img);
  // The first frame goes; the second keeps the cache and its pixmap.
  drop_frame(fr);
  // The surviving frame becomes the fixture's own. It leaves the list because TearDown drops the
  // frames in it, and f has to point to a live frame when the base fixture takes over.
  frames.erase(std::find(frames.begin(), frames.end(), fr2));
  f = f2, fr = fr2;
  EXPECT_EQ(f2->image_cache_->refcount, 1);
  EXPECT_EQ(image_from_id(f2, id), img);
  EXPECT_EQ(pixels(img).size(), 1u);
  EXPECT_EQ(lookup_image(f2, s, DEFAULT_FACE_ID), id);
}

// The delay shortens as the cache fills. The rows fit delay * 1600 / n^2 for larger caches: 80
// images give 300 * 1600 / 6400 = 75 seconds, between the tested 74 and 76. For 1600 images that
// would be 0.19 seconds, yet an image 0.5 seconds old stays, so there is a lower bound. With 20
// images the full 300 seconds apply. A delay of nil or a float evicts nothing.
TEST_F(ImageX, EvictionByAge) {
  struct {
    const char *delay;
    int images;
    double age;  // seconds since the image was last displayed
    bool evicted;
  } rows[] = {{"300", 20, 301, true},  {"300", 20, 299, false}, {"300", 80, 76, true},
              {"300", 80, 74, false},  {"300", 1600, 2, true},  {"300", 1600, 0.5, false},
              {"nil", 20, 1e6, false}, {"10.0", 20, 1e6, false}};
  for (auto &r : rows) {
    // Starts each row from an empty cache, because the number of images in it is part of what
    // decides the eviction.
    clear_image_cache(f, Qt);
    Vimage_cache_eviction_delay = Fcar(Fread_from_string(build_string(r.delay), Qnil, Qnil));
    std::vector<int64_t> ids;
    // The made-up key :n makes the specs unequal, so each lookup adds an image although they all
    // have the same data.
    for (int i = 0; i < r.images; i++)
      ids.push_back(lookup_image(f, data_spec("P1 1 1 1", {intern(":n"), make_fixnum(i)}), DEFAULT_FACE_ID));
    image *old = image_from_id(f, ids[3]);
    // Age is simulated by moving the timestamp of one image back, which spares the test the wait.
    // Its neighbours keep their fresh times and have to survive the same sweep.
    old->timestamp = timespec_sub(current_timespec(), dtotimespec(r.age));
    // Zeroed so that the check below can tell whether the sweep asked for a redisplay: it must do
    // so when an image was freed and must leave the variable alone when none was.
    windows_or_buffers_changed = 0;
    clear_image_cache(f, Qnil);
    EXPECT_EQ(image_from_id(f, ids[3]) == nullptr, r.evicted) << r.images << " images, " << r.age << " s";
    EXPECT_EQ(windows_or_buffers_changed, r.evicted ? 19 : 0);
    for (int i : {0, r.images - 1}) EXPECT_NE(image_from_id(f, ids[i]), nullptr) << "fresh images stay";
  }
}

TEST_F(ImageX, FiltersFlushAndCacheSize) {
  std::string a = write("a.pbm", "P1 2 2 1 0 0 1"), b = write("b.pbm", "P1 3 1 1 1 1");
  lisp_object sa = spec(Qpbm, {QCfile, build_string(a.c_str())}), sb = spec(Qpbm, {QCfile, build_string(b.c_str())});
  image *ia = load(sa), *ib = load(sb), *ic = load(data_spec("P1 4 1 1 1 1 1"));
  // The ids are taken while the images are alive. After an image has been freed its pointer may
  // not be used, whereas looking up its id gives null.
  int64_t ida = ia->id, idb = ib->id, idc = ic->id;
  EXPECT_EQ(repr(ia->dependencies), "(\"" + a + "\")");
  EXPECT_TRUE(NILP(ic->dependencies));
  // A prepared image counts four bytes a pixel, whatever the file's format: 2 x 2, 3 x 1 and 4 x 1
  // pixels make 11 * 4 = 44.
  EXPECT_EQ(XFIXNUM(Fimage_cache_size()), (4 + 3 + 4) * 4);
  // Freed by the file name they were loaded from, on every X frame.
  Fclear_image_cache(build_string(a.c_str()), Qnil);
  EXPECT_EQ(image_from_id(f, ida), nullptr);
  EXPECT_NE(image_from_id(f, idb), nullptr);
  // `auto' selects the images sized by the scaling factor.
  ib->dependencies = list2(build_string(b.c_str()), Qauto);
  clear_image_caches(Qauto);
  EXPECT_EQ(image_from_id(f, idb), nullptr);
  EXPECT_NE(image_from_id(f, idc), nullptr);
  EXPECT_EQ(XFIXNUM(Fimage_cache_size()), 4 * 4);
  // The frame's cache whole, while fontification does not forbid it.
  f->inhibit_clear_image_cache = true;
  Fclear_image_cache(fr, Qnil);
  EXPECT_NE(image_from_id(f, idc), nullptr);
  f->inhibit_clear_image_cache = false;
  Fclear_image_cache(fr, Qnil);
  EXPECT_EQ(image_from_id(f, idc), nullptr);
  EXPECT_EQ(XFIXNUM(Fimage_cache_size()), 0);
  // Pending client images count by their rows.
  int64_t id = lookup_image(f, data_spec("P1 5 5 1"), DEFAULT_FACE_ID);
  auto *pending = static_cast<XImage *>(image_from_id(f, id)->pixmap_ximage);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(XFIXNUM(Fimage_cache_size()), 25 * 4 + pending->bytes_per_line * 5);
  Fclear_image_cache(Qt, Qnil);
  EXPECT_EQ(image_from_id(f, id), nullptr);
  EXPECT_TRUE(signals_matching([&] { Fclear_image_cache(Qnil, make_fixnum(1)); }, "wrong-type-argument consp"));
}

TEST_F(ImageX, SizesWithMarginsAndRelief) {
  // The relief adds its absolute value to the margin, 2 + 1 = 3 on each side, so 10 x 6 becomes 16
  // x 12 pixels. In units of the frame's 8-pixel columns and 16-pixel lines that is 2.0 by 0.75.
  lisp_object base = data_spec("P1 10 6 1", {QCmargin, make_fixnum(2), QCrelief, make_fixnum(-1)});
  EXPECT_EQ(repr(Fimage_size(base, Qt, fr)), "(16 . 12)");
  EXPECT_EQ(repr(Fimage_size(base, Qnil, fr)), repr(Fcons(make_float(2.0), make_float(0.75))));
  image *img = image_from_id(f, lookup_image(f, base, DEFAULT_FACE_ID));
  EXPECT_EQ(img->relief, -1);
  EXPECT_EQ(img->horizontal_margin, 3);
  // A pair gives the horizontal margin first: 10 + 2 * 1 = 12 wide and 6 + 2 * 4 = 14 high.
  lisp_object pair = data_spec("P1 10 6 1", {QCmargin, Fcons(make_fixnum(1), make_fixnum(4))});
  EXPECT_EQ(repr(Fimage_size(pair, Qt, fr)), "(12 . 14)");
  // Margins of the whole int range: the relief would overflow them and is dropped.
  lisp_object huge = data_spec("P1 10 6 1", {QCmargin, make_fixnum(2147483647), QCrelief, make_fixnum(3)});
  // 2 * 2147483647 + 10 = 4294967304 does not fit in 32 bits, so the size has to be added up in a
  // wider type.
  EXPECT_EQ(repr(Fimage_size(huge, Qt, fr)), "(4294967304 . 4294967300)");
  EXPECT_EQ(image_from_id(f, lookup_image(f, huge, DEFAULT_FACE_ID))->relief, 0);
  EXPECT_TRUE(NILP(Fimage_mask_p(base, fr)));
  EXPECT_TRUE(NILP(Fimage_metadata(base, fr)));
  EXPECT_TRUE(signals_matching([&] { Fimage_size(list1(Qimage), Qt, fr); }, "Invalid image specification"));
  // The ascent: a percentage, or centred on the face's font.
  glyph_slice whole = {0, 0, img->width, img->height};
  // No :ascent was given, and half of the height is used. The height includes the upper margin but
  // not the lower one: (6 + 3) / 2 is 4 in whole numbers.
  EXPECT_EQ(image_ascent(img, default_face(), &whole), (6 + 3) / 2);
  img = image_from_id(f, lookup_image(f, data_spec("P1 10 6 1", {QCascent, Qcenter}), DEFAULT_FACE_ID));
  EXPECT_EQ(img->ascent, -1);
  face *fc = default_face();
  // Centring puts the middle of the image on the middle of the font's line. With a font ascent of
  // 12 and a descent of 4, for example, (6 + 12 - 4 + 1) / 2 is 7. Without a font it is half the
  // image's height.
  int expected = fc->font ? (6 + fc->font->ascent - fc->font->descent + 1) / 2 : 3;
  EXPECT_EQ(image_ascent(img, fc, &whole), expected);
  // The slice covers rows 2 to 4 of the image. An ascent of 100 percent is then the slice's own 3
  // rows and not the image's 6.
  glyph_slice lower = {0, 2, 10, 3};
  img->ascent = 100;
  EXPECT_EQ(image_ascent(img, fc, &lower), 3);
}

TEST_F(ImageX, ColoursOnTrueColor) {
  if (dpyinfo->visual->c_class != TrueColor) GTEST_SKIP() << "not a TrueColor display";
  init_color_table();
  // NextRequest is the serial number Xlib will give its next request. If it is unchanged after the
  // two lookups, the pixels were computed on the client without a round trip.
  unsigned long before = NextRequest(dpyinfo->display);
  EXPECT_EQ(lookup_rgb_color(f, 65535, 0, 0), dpyinfo->visual->red_mask | dpyinfo->alpha_mask);
  EXPECT_EQ(lookup_rgb_color(f, 0, 0, 65535), dpyinfo->visual->blue_mask | dpyinfo->alpha_mask);
  EXPECT_EQ(NextRequest(dpyinfo->display), before) << "direct pixels ask the server nothing";
  // Starts at -1 so that the zero below shows the count was really written. Direct pixels are not
  // entered in the colour table, which is why it holds none after two lookups.
  int n = -1;
  EXPECT_EQ(colors_in_color_table(&n), nullptr);
  EXPECT_EQ(n, 0);
  free_color_table();
  image *img = load(data_spec("P3 2 1 255 255 0 0 0 0 255"));
  EXPECT_EQ(img->color_count, 0);
}

// The cells of the default colormap still free, counted by allocating them.
int free_cells(Display *dpy, Colormap cmap) {
  std::vector<unsigned long> got;
  // Allocates single writable cells until the server refuses, then gives them all back in one
  // call, so that counting leaves the colormap as it was.
  unsigned long pixel;
  while (XAllocColorCells(dpy, cmap, False, nullptr, 0, &pixel, 1)) got.push_back(pixel);
  if (!got.empty()) XFreeColors(dpy, cmap, got.data(), int(got.size()), 0);
  return int(got.size());
}

TEST_F(ImageX, ColoursOnPseudoColor) {
  if (dpyinfo->visual->c_class != PseudoColor) GTEST_SKIP() << "not a PseudoColor display";
  Display *dpy = dpyinfo->display;
  int before = free_cells(dpy, dpyinfo->colormap);
  // Three colours over six pixels: three allocations.
  image *img = load(data_spec("P3 3 2 255 10 20 30 40 50 60 10 20 30 40 50 60 70 80 90 70 80 90"));
  ASSERT_FALSE(img->load_failed);
  EXPECT_EQ(img->color_count, 3);
  std::vector<unsigned long> got = pixels(img);
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[4], got[5]);
  EXPECT_NE(got[0], got[1]);
  EXPECT_LT(free_cells(dpy, dpyinfo->colormap), before);
  // After this call img may not be touched. The count of free cells must return to its starting
  // value, which shows that the colours were released together with the pixmap.
  free_image(f, img);
  XSync(dpy, False);
  EXPECT_EQ(free_cells(dpy, dpyinfo->colormap), before) << "the image's colours go with it";
}

TEST_F(ImageX, BackgroundByCorners) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  struct {
    const char *data;
    unsigned long expected;
  } rows[] = {
      // Corners: top-left, top-right, bottom-right, bottom-left.
      {"P3 2 2 255 255 255 255 255 255 255 0 0 0 255 0 0", rgb8(255, 255, 255)},
      {"P3 2 2 255 0 0 0 255 0 0 255 255 255 255 255 255", rgb8(255, 255, 255)},
      {"P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 12", rgb8(1, 2, 3)},
      {"P3 3 1 255 9 9 9 1 1 1 9 9 9", rgb8(9, 9, 9)},
  };
  // The colour found at the greatest number of corners wins, as white does at two of four in the
  // first two rows. With four different corners it is the top left one. An image one row high uses
  // its end pixels as both upper and lower corners, so the 1 1 1 in the middle has no say.
  for (auto &r : rows) {
    image *img = load(data_spec(r.data));
    EXPECT_TRUE(img->background_valid) << r.data;
    EXPECT_EQ(img->background, r.expected) << r.data;
    EXPECT_FALSE(image_background_transparent(img, f, nullptr)) << "no mask: opaque";
  }
  // A :background names the colour instead.
  image *img = load(data_spec("P3 1 1 255 1 2 3", {QCbackground, build_string("#00ff00")}));
  EXPECT_EQ(img->background, rgb8(0, 255, 0));
}

TEST_F(ImageX, PicturesForSupportedDepths) {
  if (!dpyinfo->xrender_supported) GTEST_SKIP() << "no XRender";
  image *img = load(data_spec("P1 1 1 1"));
  EXPECT_NE(img->picture, 0u);
  // A depth of 1 has an XRender format and serves for the success. The same pixmap is then offered
  // as 16 bits deep, which must give no picture and a logged message. The picture is freed before
  // the pixmap it refers to.
  Pixmap pix = XCreatePixmap(dpyinfo->display, dpyinfo->root_window, 2, 2, 1);
  unsigned long pic = x_create_xrender_picture(f, pix, 1);
  EXPECT_NE(pic, 0u);
  if (pic) XRenderFreePicture(dpyinfo->display, pic);
  clear_messages();
  EXPECT_EQ(x_create_xrender_picture(f, pix, 16), 0u);
  EXPECT_NE(messages().find("Specified image bit depth is not supported by XRender"), std::string::npos);
  XFreePixmap(dpyinfo->display, pix);
  EXPECT_EQ(repr(Fimage_transforms_p(fr)), "(scale rotate90)");
}


// --- The library loaders -------------------------------------------------------------------

// "R G B A" lines of a reference decode, as numbers.
std::vector<std::array<int, 4>> rgba_lines(const std::string &text) {
  std::vector<std::array<int, 4>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Alpha starts at 255, so a line of three numbers reads as opaque: the stream is at its end by
    // then and the fourth extraction stores nothing.
    std::array<int, 4> p = {0, 0, 0, 255};
    std::istringstream(line) >> p[0] >> p[1] >> p[2] >> p[3];
    out.push_back(p);
  }
  return out;
}

// The helper program is used in two ways: `make DIR' fills a directory with the sample files, and
// `decode PATH PAGE' prints the pixels of one page, a line for each.
const std::string image_fixtures = RERID_SOURCE_DIR "/test/x11/image-fixtures";

// PIL's decode of page PAGE of PATH.
std::vector<std::array<int, 4>> reference_decode(const std::string &path, int page = 0) {
  return rgba_lines(run_command(image_fixtures + " decode '" + path + "' " + std::to_string(page), true).out);
}

// djpeg's decode of PATH quantized to 256 colours, as the loader quantizes.
std::vector<std::array<int, 4>> djpeg_decode(const std::string &path) {
  // The loader's pixels are compared with these without tolerance, so djpeg has to reduce the
  // colours to the same number as the loader does.
  std::string ppm = run_command("djpeg -colors 256 -pnm '" + path + "'", true).out;
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Exactly one whitespace character separates the maximum from the binary samples. Skipping
  // whitespace in general would swallow a first sample that happens to have the value of a space
  // or a newline. If djpeg fails, w and h stay 0 and the result is empty, which the caller checks.
  in.get();
  std::vector<std::array<int, 4>> out;
  for (int i = 0; i < w * h; i++) {
    unsigned char rgb[3] = {};
    in.read(reinterpret_cast<char *>(rgb), 3);
    out.push_back({rgb[0], rgb[1], rgb[2], 255});
  }
  return out;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImageLibX : public ImageX {
 protected:
  void SetUp() override {
    ImageX::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so the rest of
    // this one has to be guarded by hand. The sample files are made afresh in the directory of
    // each test.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(run_command(image_fixtures + " make '" + dir + "'", true).status, 0);
  }
  std::string fixture(const std::string &name) const { return dir + "/" + name; }
  // How often TEXT occurs in the message log.
  static int logged(const std::string &text) {
    std::string log = messages();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
  static lisp_object file_spec(lisp_object type, const std::string &path, std::initializer_list<lisp_object> more = {}) {
    lisp_object list = Qnil;
    for (auto it = more.end(); it != more.begin();) list = Fcons(*--it, list);
    // The order of the keys matters to the tests of messages: they look for the printed spec, such
    // as `(image :type tiff :file ', in the log.
    return Fcons(Qimage, Fcons(QCtype, Fcons(type, Fcons(QCfile, Fcons(build_string(path.c_str()), list)))));
  }
  static lisp_object bytes_spec(lisp_object type, const std::string &bytes, std::initializer_list<lisp_object> more = {}) {
    lisp_object list = Qnil;
    for (auto it = more.end(); it != more.begin();) list = Fcons(*--it, list);
    return Fcons(Qimage, Fcons(QCtype, Fcons(type, Fcons(QCdata, Fcons(make_unibyte_string(bytes.data(), ptrdiff_t(bytes.size())), list)))));
  }
  // The mask bits of IMG, rows top to bottom.
  std::vector<int> mask_bits(image *img) {
    std::vector<int> out;
    // An empty result means that there is no mask. The bits are read from the server, so the image
    // has to be prepared for display first; otherwise the pixmap does not hold them yet.
    if (!img->mask) return out;
    XImage *x = XGetImage(dpyinfo->display, img->mask, 0, 0, img->width, img->height, 1, ZPixmap);
    for (int y = 0; y < img->height; y++)
      for (int xx = 0; xx < img->width; xx++) out.push_back(int(XGetPixel(x, xx, y)));
    XDestroyImage(x);
    return out;
  }
  // Compare IMG's pixels with EXPECTED where KEEP (when given) is set.
  void expect_pixels(image *img, const std::vector<std::array<int, 4>> &expected, const std::string &what,
                     int tolerance = 0, const std::vector<int> *keep = nullptr) {
    std::vector<unsigned long> got = pixels(img);
    ASSERT_EQ(got.size(), expected.size()) << what;
    int bad = 0;
    // Stops after five wrong pixels, which keeps a wholly wrong image from flooding the report.
    // The difference is summed over the three channels, so the tolerance is for the whole pixel.
    for (size_t i = 0; i < got.size() && bad < 5; i++) {
      // Pixels outside the mask are not shown, so their colour is left unchecked.
      if (keep && !(*keep)[i]) continue;
      int r = channel(got[i], dpyinfo->red_offset), g = channel(got[i], dpyinfo->green_offset),
          b = channel(got[i], dpyinfo->blue_offset);
      int diff = std::abs(r - expected[i][0]) + std::abs(g - expected[i][1]) + std::abs(b - expected[i][2]);
      if (diff > tolerance) {
        bad++;
        ADD_FAILURE() << what << " pixel " << i << " got " << r << " " << g << " " << b << " want " << expected[i][0]
                      << " " << expected[i][1] << " " << expected[i][2];
      }
    }
  }
};

TEST_F(ImageLibX, PixelsEqualReferenceDecodes) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  struct {
    lisp_object type;
    const char *file;
    int index;  // -1: no :index
    bool djpeg;
  } rows[] = {{Qpng, "rgb.png", -1, false},     {Qpng, "gray.png", -1, false}, {Qpng, "palette.png", -1, false},
              {Qtiff, "rgb.tif", -1, false},    {Qtiff, "pages.tif", 0, false}, {Qtiff, "pages.tif", 2, false},
              {Qxpm, "rgb.xpm", -1, false},     {Qjpeg, "photo.jpg", -1, true}};
  for (auto &r : rows) {
    std::string path = fixture(r.file), what = std::string(r.file) + " page " + std::to_string(r.index);
    auto expected = r.djpeg ? djpeg_decode(path) : reference_decode(path, r.index < 0 ? 0 : r.index);
    ASSERT_FALSE(expected.empty()) << what;
    std::string bytes = slurp(path);
    for (bool from_data : {false, true}) {
      // An initializer_list refers to an array that lives as long as the variable made from the
      // braces. Naming it here keeps that array alive until the spec has been built.
      std::initializer_list<lisp_object> more = {QCindex, make_fixnum(r.index)};
      lisp_object s = from_data ? bytes_spec(r.type, bytes, r.index < 0 ? std::initializer_list<lisp_object>{} : more)
                                : file_spec(r.type, path, r.index < 0 ? std::initializer_list<lisp_object>{} : more);
      image *img = load(s);
      ASSERT_NE(img, nullptr);
      ASSERT_FALSE(img->load_failed) << what << messages();
      expect_pixels(img, expected, what + (from_data ? " (data)" : " (file)"));
      // None of these samples is transparent, so a loader that made a mask here would do needless
      // work and mark opaque images as masked.
      EXPECT_EQ(img->mask, 0u) << what;
    }
  }
}

TEST_F(ImageLibX, PngTransparencyMasksOrBlends) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  // Only 0 and 255: a mask where alpha is 255, the colours unblended.
  std::string path = fixture("tRNS-0-255.png");
  auto expected = reference_decode(path);
  image *img = load(file_spec(Qpng, path));
  ASSERT_FALSE(img->load_failed) << messages();
  std::vector<int> mask = mask_bits(img);
  ASSERT_EQ(mask.size(), expected.size());
  std::vector<int> want_mask;
  // A mask bit of 1 means the pixel is drawn. The alphas of this sample are 0 or 255, so non-zero
  // is the same as opaque.
  for (auto &p : expected) want_mask.push_back(p[3] ? 1 : 0);
  EXPECT_EQ(mask, want_mask);
  expect_pixels(img, expected, "tRNS-0-255", 0, &mask);
  EXPECT_EQ(repr(Fimage_mask_p(file_spec(Qpng, path), fr)), "t");

  // Partial alpha: no mask, blended onto :background, else the frame's background.
  XColor frame_bg = {};
  frame_bg.pixel = f->background_pixel;
  // The server gives 16-bit channels for the frame's background pixel, and the table below takes
  // their high bytes, as the reference colours have 8 bits.
  XQueryColor(dpyinfo->display, dpyinfo->colormap, &frame_bg);
  struct {
    const char *file;
    lisp_object background;
    int r, g, b;
  } rows[] = {{"tRNS-128.png", build_string("#ff0000"), 255, 0, 0},
              {"tRNS-128.png", Qnil, frame_bg.red >> 8, frame_bg.green >> 8, frame_bg.blue >> 8},
              // 16 bits a channel: the background is taken unshifted.
              {"rgba16.png", build_string("#00ff00"), 0, 255, 0},
              {"rgba16.png", build_string("#2040c0"), 0x20, 0x40, 0xc0}};
  for (auto &r : rows) {
    std::string p = fixture(r.file);
    auto ref = reference_decode(p);
    std::vector<std::array<int, 4>> blended;
    for (auto &px : ref) {
      // The usual blend of colour over background. A black channel of alpha 128 on a background of
      // 255 gives 255 * (1 - 128 / 255) = 127. The tolerance of 6 below allows two steps in each
      // of the three channels.
      double a = px[3] / 255.0;
      blended.push_back({int(px[0] * a + r.r * (1 - a) + 0.5), int(px[1] * a + r.g * (1 - a) + 0.5),
                         int(px[2] * a + r.b * (1 - a) + 0.5), 255});
    }
    lisp_object s = NILP(r.background) ? file_spec(Qpng, p) : file_spec(Qpng, p, {QCbackground, r.background});
    image *im = load(s);
    ASSERT_FALSE(im->load_failed) << r.file << messages();
    EXPECT_EQ(im->mask, 0u) << r.file;
    // libpng composites at 16 bits and rounds: a step or two a channel.
    expect_pixels(im, blended, std::string(r.file) + " on " + repr(r.background), 6);
  }
}

TEST_F(ImageLibX, XpmSymbolsOpaqueAndMask) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  std::string xpm =
      "/* XPM */\nstatic char *t[] = {\n\"3 2 4 1\",\n\"a c #ff0000\",\n\"b s thing c #0000ff\",\n"
      "\"o c opaque\",\n\". c None\",\n\"abo\",\n\"..a\"};\n";
  lisp_object symbols = list1(Fcons(build_string("thing"), build_string("#00ff00")));
  // The symbol `thing' has blue as its colour in the file, which the spec's :color-symbols
  // replaces with green in the second round. A colour called opaque is drawn in the frame's
  // foreground, and None clears the mask: the rows abo and ..a give the bits 1 1 1 and 0 0 1.
  for (bool with_symbols : {false, true}) {
    image *img = load(with_symbols ? bytes_spec(Qxpm, xpm, {QCcolor_symbols, symbols}) : bytes_spec(Qxpm, xpm));
    ASSERT_FALSE(img->load_failed) << messages();
    std::vector<unsigned long> got = pixels(img);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], rgb8(255, 0, 0));
    EXPECT_EQ(got[1], with_symbols ? rgb8(0, 255, 0) : rgb8(0, 0, 255));
    EXPECT_EQ(got[2], f->foreground_pixel);
    EXPECT_EQ(mask_bits(img), (std::vector<int>{1, 1, 1, 0, 0, 1}));
  }
}

TEST_F(ImageLibX, LoaderMessages) {
  // Here the limit is a number, so both the 5000 x 5000 XPM and the JPEG claiming 60000 x 60000
  // have to be refused for their size.
  Vmax_image_size = make_fixnum(1000);
  std::string png = slurp(fixture("rgb.png")), jpeg = slurp(fixture("photo.jpg"));
  // Keeps the two bytes that start a JPEG and overwrites the next 40, leaving the length
  // unchanged. The data is still taken for a JPEG, and the failure comes from its contents.
  std::string bad_jpeg = jpeg.substr(0, 2) + std::string(40, '\x55') + jpeg.substr(42);
  // A JPEG whose frame header claims 60000 x 60000 pixels.
  std::string huge_jpeg = jpeg;
  size_t sof = huge_jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // From the marker ff c0 on come two bytes of length and one of precision, so the height is at
  // offsets 5 and 6 and the width at 7 and 8, high byte first. 0xea60 is 60000.
  huge_jpeg[sof + 5] = huge_jpeg[sof + 7] = char(0xea), huge_jpeg[sof + 6] = huge_jpeg[sof + 8] = char(0x60);
  std::string text_file = write("not-an-image.png", "hello, world\n");
  std::string xpm_head = "/* XPM */\nstatic char *t[] = {\n\"";
  struct {
    lisp_object spec;
    const char *message;
  } rows[] = {
      {file_spec(Qpng, "no-such.png"), "Cannot find image file `no-such.png'"},
      {file_spec(Qjpeg, "no-such.jpg"), "Cannot find image file `no-such.jpg'"},
      {file_spec(Qtiff, "no-such.tif"), "Cannot find image file `no-such.tif'"},
      {file_spec(Qxpm, "no-such.xpm"), "Cannot find image file `no-such.xpm'"},
      {bytes_spec(Qpng, png.substr(0, 7)), "Not a PNG image: `(image :type png :data "},
      {file_spec(Qpng, text_file), "Not a PNG file: `"},
      {bytes_spec(Qpng, png.substr(0, png.size() - 30)), "PNG error: Read error"},
      {bytes_spec(Qjpeg, bad_jpeg), "Error reading JPEG image `(image :type jpeg :data "},
      {bytes_spec(Qjpeg, huge_jpeg), "Invalid image size (see `max-image-size')"},
      {bytes_spec(Qjpeg, "\xff\xd8"), "Error reading JPEG image"},
      {file_spec(Qtiff, fixture("pages.tif"), {QCindex, make_fixnum(3)}), "Invalid image number `3' in image `(image"},
      {file_spec(Qtiff, fixture("pages.tif"), {QCindex, make_fixnum(70000)}), "Invalid image number `70000'"},
      {bytes_spec(Qtiff, "II*\0garbage"), "TIFF error: "},
      {file_spec(Qtiff, text_file), "Error reading TIFF image `(image :type tiff :file "},
      {bytes_spec(Qxpm, "static char *t[] = {\"2 2 1 1\", \"a c #000000\", \"aa\"};"), "Invalid XPM file ("},
      {bytes_spec(Qxpm, xpm_head + "5000 5000 1 1\",\n\"a c #000000\"};"), "Invalid image size (see `max-image-size')"},
      {bytes_spec(Qxpm, xpm_head + "2 2 90000000 1\",\n\"a c #000000\"};"), "Invalid XPM file ("},
      {bytes_spec(Qxpm, "no header here"), "Invalid XPM file ("},
  };
  for (auto &r : rows) {
    clear_messages();
    image *img = load(r.spec);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->load_failed) << repr(r.spec);
    EXPECT_EQ(img->pixmap, 0u);
    EXPECT_NE(messages().find(r.message), std::string::npos) << repr(r.spec) << " logged: " << messages();
  }
  // The library's own text follows the corrupt JPEG's message (of another
  // image: the same one's failure, seen again, is not logged twice).
  clear_messages();
  load(bytes_spec(Qjpeg, bad_jpeg, {QCascent, make_fixnum(50)}));
  EXPECT_NE(messages().find("': "), std::string::npos) << messages();
}

TEST_F(ImageLibX, ADamagedTiffIsAReadErrorLoggedOnceHoweverOftenRetried) {
  std::string good = slurp(fixture("rgb.tif"));
  // Cut inside its directory, which follows the header: the library cannot
  // even open it.
  std::string path = write("damaged.tif", good.substr(0, 60));
  lisp_object s = file_spec(Qtiff, path);
  clear_messages();
  // A failed image is loaded again at each lookup; the same report stays one.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(load(s)->load_failed);
  EXPECT_EQ(logged("Error reading TIFF image `(image :type tiff :file " + path + ")'"), 1) << messages();
  // The library may log more than one line for a failure, so its count is kept as a starting point
  // for the second damage and not compared with a fixed number. The log is not cleared in between.
  int library = logged("TIFF error: ");
  EXPECT_GE(library, 1) << messages();
  EXPECT_EQ(logged("Cannot open"), 0) << messages();
  // Damaged another way (its pixels, which follow the directory, cut
  // short): a new report is logged.
  write("damaged.tif", good.substr(0, good.size() - 20));
  EXPECT_TRUE(load(s)->load_failed);
  EXPECT_EQ(logged("Error reading TIFF image"), 2) << messages();
  EXPECT_GT(logged("TIFF error: "), library) << messages();
  // Mended, it loads.
  write("damaged.tif", good);
  EXPECT_FALSE(load(s)->load_failed) << messages();
}

TEST_F(ImageLibX, TruncatedJpegAndTiffPages) {
  Vmax_image_size = Qnil;
  std::string path = fixture("truncated.jpg");
  // A JPEG cut short still loads with its full size, from the file and from the same bytes in
  // :data. Missing data at the end is not treated as a failure.
  for (lisp_object s : {file_spec(Qjpeg, path), bytes_spec(Qjpeg, slurp(path))}) {
    image *img = load(s);
    ASSERT_FALSE(img->load_failed) << messages();
    EXPECT_EQ(img->width, 40);
    EXPECT_EQ(img->height, 30);
  }
  struct {
    const char *file;
    int index;
    const char *metadata;
    int width;
  } rows[] = {{"pages.tif", 2, "(count 3)", 5}, {"pages.tif", -1, "(count 3)", 3}, {"rgb.tif", -1, "nil", 6}};
  for (auto &r : rows) {
    lisp_object s = r.index < 0 ? file_spec(Qtiff, fixture(r.file)) : file_spec(Qtiff, fixture(r.file), {QCindex, make_fixnum(r.index)});
    // The metadata gives the number of pages whichever page was chosen, and is nil for a file with
    // a single one. The widths tell the pages apart: without an index the first is loaded, 3 wide,
    // and index 2 is 5 wide.
    EXPECT_EQ(repr(Fimage_metadata(s, fr)), r.metadata) << r.file;
    EXPECT_EQ(image_from_id(f, lookup_image(f, s, DEFAULT_FACE_ID))->width, r.width) << r.file;
  }
}

TEST_F(ImageLibX, FrameIconsFromXpmData) {
  const char *icon[] = {"2 2 3 1", "r c red", "o c opaque", ". c None", "r.", "or"};
  ptrdiff_t id = x_create_bitmap_from_xpm_data(f, icon);
  ASSERT_GT(id, 0);
  // Bitmap ids start at 1 and index the table less one. A failure gives -1, as the broken data
  // below shows, so an id has to be checked before it is used here.
  bitmap_record *bm = &dpyinfo->bitmaps[id - 1];
  EXPECT_EQ(bm->refcount, 1);
  EXPECT_TRUE(bm->has_mask);
  EXPECT_EQ(bm->file, nullptr);
  EXPECT_EQ(bm->width, 2);
  EXPECT_EQ(bm->height, 2);
  EXPECT_EQ(bm->depth, dpyinfo->n_planes);
  XImage *px = XGetImage(dpyinfo->display, bm->pixmap, 0, 0, 2, 2, AllPlanes, ZPixmap);
  XImage *mask = XGetImage(dpyinfo->display, bm->mask, 0, 0, 2, 2, 1, ZPixmap);
  ASSERT_TRUE(px && mask);
  if (truecolor()) {
    // The rows are `r.' and `or': red at (0, 0), nothing at (1, 0), the frame's foreground at (0,
    // 1). The mask must be set at the first and clear at the second.
    EXPECT_EQ(XGetPixel(px, 0, 0), rgb8(255, 0, 0));
  }
  EXPECT_EQ(XGetPixel(px, 0, 1), f->foreground_pixel);
  EXPECT_EQ(XGetPixel(mask, 0, 0), 1u);
  EXPECT_EQ(XGetPixel(mask, 1, 0), 0u);
  XDestroyImage(px);
  XDestroyImage(mask);
  image_destroy_bitmap(f, id);
  EXPECT_EQ(dpyinfo->bitmaps[id - 1].refcount, 0);
  const char *broken[] = {"no header"};
  EXPECT_EQ(x_create_bitmap_from_xpm_data(f, broken), -1);
}

// --- PostScript ----------------------------------------------------------------------------

class ImagePsX : public ImageLibX {
 protected:
  void SetUp() override {
    ImageLibX::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ensure_process_world();
    // The default loader of PostScript images is written in Lisp, so the process support and these
    // libraries have to be in place before a test loads one.
    load_shipped_lisp({"files", "images"});
  }
  void TearDown() override {
    // Interpreters may still be running when a test ends early. They go while the frame they draw
    // for is still there, before the base fixtures take it down.
    if (f) delete_all_test_processes();
    ImageLibX::TearDown();
  }
  // A 36 x 36 point PostScript image of FILE, with MORE keys.
  static lisp_object ps_spec(const std::string &file, std::initializer_list<lisp_object> more = {}) {
    // The pairs are consed on from the last to the first, value before key, which gives (image
    // :type postscript :file FILE :pt-width 36 :pt-height 36 :bounding-box (0 0 36 36) MORE...).
    lisp_object box = list4(make_fixnum(0), make_fixnum(0), make_fixnum(36), make_fixnum(36));
    lisp_object list = Qnil;
    for (auto it = more.end(); it != more.begin();) list = Fcons(*--it, list);
    for (lisp_object v : {box, intern(":bounding-box"), make_fixnum(36), QCpt_height, make_fixnum(36), QCpt_width,
                          build_string(file.c_str()), QCfile, Qpostscript, QCtype})
      list = Fcons(v, list);
    return Fcons(Qimage, list);
  }
  static std::string process_status(lisp_object p) { return repr(call1(intern("process-status"), p)); }
  // Run Lisp until PRED holds, or about 20 s.
  template <typename P>
  bool wait_for(P pred) {
    // 400 rounds of 0.05 seconds make the 20. Waiting through accept-process-output lets Lisp take
    // in process output and status changes, without which a finished process would go on being
    // seen as running. The last call of PRED catches a change in the final round.
    for (int i = 0; i < 400; i++) {
      if (pred()) return true;
      value_or_error("(accept-process-output nil 0.05)");
    }
    return pred();
  }
};

TEST_F(ImagePsX, InterpreterDrawsIntoThePixmap) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  // A red square in the middle of a white page.
  std::string ps = write("red.ps", "%!PS\n1 0 0 setrgbcolor 9 9 moveto 18 0 rlineto 0 18 rlineto -18 0 rlineto closepath fill showpage\n");
  lisp_object s = ps_spec(ps, {intern(":heuristic-mask"), Qt});
  image *img = load(s);
  ASSERT_FALSE(img->load_failed) << messages();
  // Valid (its pixmap made) before the drawing ends; the size from the points alone.
  ASSERT_NE(img->pixmap, 0u);
  // 36 points are half an inch: at 75 pixels an inch that is 37.5, cut to 37.
  EXPECT_EQ(img->width, int(36 / 72.0 * FRAME_RES_X(f)));
  EXPECT_TRUE(PROCESSP(img->lisp_data));
  // Kept apart from the image, because the report sets lisp_data to nil and the process is still
  // to be checked after that.
  lisp_object proc = img->lisp_data;
  int cx = img->width / 2, cy = img->height / 2;
  bool red = wait_for([&] {
    std::vector<unsigned long> px = pixels(img);
    return !px.empty() && px[size_t(cy) * img->width + cx] == rgb8(255, 0, 0);
  });
  EXPECT_TRUE(red) << "the interpreter drew nothing red: " << std::hex << pixels(img)[size_t(cy) * img->width + cx]
                   << std::dec << " " << messages();
  // The mask comes once the interpreter has reported; its own report may
  // already have come through the event loop.
  if (PROCESSP(img->lisp_data)) {
    EXPECT_EQ(img->mask, 0u);
  }
  // Calls the handler directly, as if the interpreter's report had arrived. If the real one came
  // first, lisp_data is nil already and the call changes nothing.
  x_kill_gs_process(img->pixmap, f);
  EXPECT_TRUE(NILP(img->lisp_data));
  EXPECT_TRUE(wait_for([&] { return process_status(proc) != "run"; }));
  prepare_image_for_display(f, img);  // the mask is written to its pixmap when next shown
  std::vector<int> mask = mask_bits(img);
  ASSERT_EQ(mask.size(), size_t(img->width) * img->height);
  EXPECT_EQ(mask[size_t(cy) * img->width + cx], 1);
  EXPECT_EQ(mask[0], 0);
  // A second report (the data is nil now) kills nothing else, and an unknown pixmap is ignored.
  lisp_object other = start_test_process("bystander", "sleep 30");
  x_kill_gs_process(img->pixmap, f);
  x_kill_gs_process(12345, f);
  EXPECT_EQ(process_status(other), "run");
}

TEST_F(ImagePsX, ADoubleBufferedFrameGivesTheInterpreterItsWindow) {
  if (!truecolor()) GTEST_SKIP() << "pixels are compared as 8-bit channels";
  set_up_x_back_buffer(f);
  // With double buffering the frame draws into a back buffer, which is a drawable other than the
  // window. If the two are still the same there is no back buffer, and the case cannot be tested.
  if (FRAME_X_OUTPUT(f)->draw_desc == FRAME_X_WINDOW(f)) GTEST_SKIP() << "the server has no double buffering";
  std::string ps = write("green.ps", "%!PS\n0 1 0 setrgbcolor 9 9 18 18 rectfill showpage\n");
  image *img = load(ps_spec(ps));
  ASSERT_FALSE(img->load_failed) << messages();
  int cx = img->width / 2, cy = img->height / 2;
  // The interpreter reads its instructions from the window it is given.
  bool green = wait_for([&] {
    std::vector<unsigned long> px = pixels(img);
    return !px.empty() && px[size_t(cy) * img->width + cx] == rgb8(0, 255, 0);
  });
  EXPECT_TRUE(green) << messages();
  tear_down_x_back_buffer(f);
}

TEST_F(ImagePsX, FreeingTheImageEndsItsInterpreter) {
  // A program that never ends: only the image's going stops its interpreter.
  std::string ps = write("endless.ps", "%!PS\n{} loop\n");
  struct {
    const char *how;
    std::function<void(image *)> free;
  } ways[] = {{"the image freed", [&](image *img) { free_image(f, img); }},
              {"the cache cleared", [&](image *) { clear_image_cache(f, Qt); }}};
  for (auto &w : ways) {
    SCOPED_TRACE(w.how);
    image *img = load(ps_spec(ps));
    ASSERT_FALSE(img->load_failed) << messages();
    // The process is held on its own since the image is gone after w.free, and img must not be
    // followed from then on.
    lisp_object proc = img->lisp_data;
    ASSERT_TRUE(PROCESSP(proc));
    EXPECT_EQ(process_status(proc), "run");
    w.free(img);
    EXPECT_TRUE(wait_for([&] { return process_status(proc) != "run"; })) << process_status(proc);
  }
}

TEST_F(ImagePsX, TheInterpretersReportThroughTheEventLoopFinishesTheImage) {
  // The interpreter tells the frame's window when the page is drawn; the
  // event loop then finishes the image: its mask made, its process let go.
  std::string ps = write("done.ps", "%!PS\n0 0 1 setrgbcolor 9 9 18 18 rectfill showpage\n");
  image *img = load(ps_spec(ps, {intern(":heuristic-mask"), Qt}));
  ASSERT_FALSE(img->load_failed) << messages();
  ASSERT_TRUE(PROCESSP(img->lisp_data));
  EXPECT_EQ(img->mask, 0u);
  bool finished = wait_for([&] {
    // Reads the X events that carry the interpreter's message. The handler clears lisp_data when
    // it has dealt with the report, so that is the sign to wait for.
    XTread_socket(dpyinfo->terminal_, nullptr);
    return NILP(img->lisp_data);
  });
  ASSERT_TRUE(finished) << "no report reached the event loop " << messages();
  // Handling the report blocks and unblocks input; the depth must be back at the fixture's value,
  // or later input would stay blocked.
  EXPECT_EQ(interrupt_input_blocked, blocked);
  prepare_image_for_display(f, img);
  std::vector<int> mask = mask_bits(img);
  ASSERT_EQ(mask.size(), size_t(img->width) * img->height);
  EXPECT_EQ(mask[size_t(img->height / 2) * img->width + img->width / 2], 1);
  EXPECT_EQ(mask[0], 0);
}

TEST_F(ImagePsX, SafeModeStopsFileAccess) {
  std::string probe = dir + "/probe";
  std::string ps = write("probe.ps", "%!PS\n(" + probe + ") (w) file dup (written) writestring closefile showpage\n");
  image *img = load(ps_spec(ps));
  ASSERT_FALSE(img->load_failed) << messages();
  lisp_object proc = img->lisp_data;
  ASSERT_TRUE(PROCESSP(proc));
  // The interpreter has to be finished before the file is looked for. While it is still running,
  // the file's absence would prove nothing.
  EXPECT_TRUE(wait_for([&] { return process_status(proc) != "run"; }));
  struct stat st;
  EXPECT_NE(stat(probe.c_str(), &st), 0) << "the PostScript file wrote " << probe;
}

TEST_F(ImagePsX, LoaderOfOnesOwnAndColoursOnReport) {
  // The loader gets the six arguments; a process makes the load succeed.
  value_or_error("(defvar ps-test-args nil)");
  // Saves its arguments and returns a process, which counts as success. The sleep outlasts the
  // test, so the process ending later on is the work of the report handler.
  value_or_error("(defun ps-test-loader (&rest args) (setq ps-test-args args) "
                 "(let ((default-directory \"/\")) (make-process :name \"ps-test\" :command '(\"sleep\" \"30\") :noquery t)))");
  std::string ps = write("any.ps", "%!PS\nshowpage\n");
  lisp_object s = ps_spec(ps, {QCloader, intern("ps-test-loader")});
  image *img = load(s);
  ASSERT_FALSE(img->load_failed) << messages();
  // The first two arguments, the frame and the spec, are cut off. What remains is the size, a
  // string with the ids of the window and the pixmap, and a string with the foreground and
  // background pixels.
  std::string args = value_or_error("(cdr (cdr ps-test-args))");
  char want[200];
  std::snprintf(want, sizeof want, "(%d %d \"%lu %lu\" \"%lu %lu\")", img->width, img->height,
                (unsigned long)FRAME_X_WINDOW(f), img->pixmap, (unsigned long)f->foreground_pixel,
                (unsigned long)f->background_pixel);
  EXPECT_EQ(args, want);
  EXPECT_EQ(value_or_error("(framep (car ps-test-args))"), "x");

  // What the drawing used is kept when the colormap is writable.
  XColor c = {};
  c.red = 0x1234, c.green = 0x8765, c.blue = 0xfedc;
  ASSERT_TRUE(XAllocColor(dpyinfo->display, dpyinfo->colormap, &c));
  GC gc = XCreateGC(dpyinfo->display, img->pixmap, 0, nullptr);
  XSetForeground(dpyinfo->display, gc, c.pixel);
  // Fills the whole pixmap with one allocated colour in place of a drawing. The handler then finds
  // a single distinct pixel to record on a writable colormap, and records none where pixels are
  // direct.
  XFillRectangle(dpyinfo->display, img->pixmap, gc, 0, 0, unsigned(img->width), unsigned(img->height));
  XFreeGC(dpyinfo->display, gc);
  lisp_object proc = img->lisp_data;
  x_kill_gs_process(img->pixmap, f);
  EXPECT_TRUE(wait_for([&] { return process_status(proc) != "run"; }));
  if (truecolor()) {
    EXPECT_EQ(img->color_count, 0);
  } else {
    ASSERT_EQ(img->color_count, 1);
    EXPECT_EQ(img->colors[0], c.pixel);
  }
  // Gives back the test's own allocation from above; what the image recorded is released with the
  // image.
  XFreeColors(dpyinfo->display, dpyinfo->colormap, &c.pixel, 1, 0);

  // A loader returning nil fails the load.
  value_or_error("(defun ps-test-nil-loader (&rest _) nil)");
  lisp_object failing = ps_spec(ps, {QCloader, intern("ps-test-nil-loader")});
  image *bad = load(failing);
  EXPECT_TRUE(bad->load_failed);
}

}  // namespace
