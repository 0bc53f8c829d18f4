// The shared bitmaps of an X display on a private server: ids and reference
// counts, the order slots are handed out and reused, files along the bitmap
// path only, masks from a bitmap's neighbourhood, and release with the table.
#include "image_fixture.h"

#include "lread.h"

namespace {

class Bitmaps : public ImageFrameTest {
 protected:
  bitmap_record &rec(ptrdiff_t id) { return dpyinfo->bitmaps[id - 1]; }
  // A 5 x 5 bitmap of one pixel at (2, 2).
  ptrdiff_t dot() {
    static const char bits[5] = {0, 0, 0x04, 0, 0};
    return image_create_bitmap_from_data(f, bits, 5, 5);
  }
  // The server's pixmap of ID still exists.
  bool pixmap_alive(unsigned long pixmap) {
    x_catch_errors(dpyinfo->display);
    Window root;
    int x, y;
    unsigned w, h, b, d;
    XGetGeometry(dpyinfo->display, pixmap, &root, &x, &y, &w, &h, &b, &d);
    bool failed = x_had_errors_p(dpyinfo->display);
    x_uncatch_errors_after_check();
    return !failed;
  }
};

const char xbm_text[] =
    "#define d_width 3\n#define d_height 2\n"
    "static unsigned char d_bits[] = {\n   0x05, 0x02};\n";

TEST_F(Bitmaps, OneFileOneIdCountedAndFreedAtZero) {
  write("d.xbm", xbm_text);
  Vx_bitmap_file_path = list1(build_string(dir.c_str()));
  lisp_object name = build_string("d.xbm");
  ptrdiff_t id = image_create_bitmap_from_file(f, name);
  ASSERT_GT(id, 0) << dir;
  EXPECT_EQ(image_create_bitmap_from_file(f, name), id);
  EXPECT_EQ(rec(id).refcount, 2);
  EXPECT_STREQ(rec(id).file, "d.xbm");  // the name as given, not the one found
  EXPECT_EQ(rec(id).width, 3);
  EXPECT_EQ(rec(id).height, 2);
  EXPECT_EQ(rec(id).depth, 1);
  EXPECT_EQ(rows_of(image_bitmap_pixmap(f, id), 3, 2, 1), (std::vector<std::string>{"#.#", ".#."}));

  // Another spelling of the same file is another bitmap.
  ptrdiff_t other = image_create_bitmap_from_file(f, build_string((dir + "/d.xbm").c_str()));
  ASSERT_GT(other, 0);
  EXPECT_NE(other, id);
  image_destroy_bitmap(f, other);

  unsigned long pixmap = image_bitmap_pixmap(f, id);
  image_destroy_bitmap(f, id);
  EXPECT_EQ(rec(id).refcount, 1);
  EXPECT_TRUE(pixmap_alive(pixmap));
  image_destroy_bitmap(f, id);
  EXPECT_EQ(rec(id).refcount, 0);
  EXPECT_EQ(rec(id).file, nullptr);
  EXPECT_FALSE(pixmap_alive(pixmap));
  // Freed twice, or an id of 0 or less: nothing happens.
  for (ptrdiff_t bad : {id, ptrdiff_t(0), ptrdiff_t(-1)}) image_destroy_bitmap(f, bad);
  EXPECT_EQ(rec(id).refcount, 0);
  x_create_bitmap_mask(f, 0);
}

TEST_F(Bitmaps, SlotsHandedOutInOrderThenReusedLowestFirst) {
  ASSERT_EQ(dpyinfo->bitmaps_last, 0);
  std::vector<ptrdiff_t> ids;
  for (int i = 0; i < 10; i++) ids.push_back(dot());
  for (int i = 0; i < 10; i++) EXPECT_EQ(ids[size_t(i)], i + 1);
  ptrdiff_t size = dpyinfo->bitmaps_size;
  ASSERT_GE(size, 10);
  // Free two slots while never-used ones remain: those come first.
  image_destroy_bitmap(f, 7);
  image_destroy_bitmap(f, 3);
  for (ptrdiff_t next = 11; next <= size; next++) ASSERT_EQ(dot(), next);
  EXPECT_EQ(dot(), 3);
  EXPECT_EQ(dot(), 7);
  // Then the table grows by at least ten.
  EXPECT_EQ(dot(), size + 1);
  EXPECT_GE(dpyinfo->bitmaps_size, size + 10);

  unsigned long pixmap = image_bitmap_pixmap(f, 1);
  image_destroy_all_bitmaps(dpyinfo);
  EXPECT_EQ(dpyinfo->bitmaps_last, 0);
  EXPECT_FALSE(pixmap_alive(pixmap));
  EXPECT_EQ(dot(), 1);  // slots are handed out afresh
  image_destroy_bitmap(f, 1);
}

TEST_F(Bitmaps, FilesOnlyAlongTheBitmapPath) {
  // A bitmap in the data directory's images folder is not looked for there.
  ASSERT_EQ(mkdir((dir + "/images").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/path").c_str(), 0700), 0);
  write("images/only-data.xbm", xbm_text);
  write("path/on-path.xbm", xbm_text);
  write("path/not-xbm.xbm", "P1\n1 1\n1\n");
  lisp_object saved_data = Vdata_directory;
  Vdata_directory = build_string((dir + "/").c_str());
  Vx_bitmap_file_path = list1(build_string((dir + "/path").c_str()));
  EXPECT_EQ(image_create_bitmap_from_file(f, build_string("only-data.xbm")), -1);
  EXPECT_EQ(image_create_bitmap_from_file(f, build_string("not-xbm.xbm")), -1);
  EXPECT_EQ(image_create_bitmap_from_file(f, build_string("missing.xbm")), -1);
  ptrdiff_t id = image_create_bitmap_from_file(f, build_string("on-path.xbm"));
  EXPECT_GT(id, 0);
  image_destroy_bitmap(f, id);
  Vdata_directory = saved_data;
}

TEST_F(Bitmaps, MaskCoversEachForegroundPixelsNeighbourhood) {
  struct {
    const char *what;
    int w, h;
    std::vector<char> bits;
    std::vector<std::string> mask;
  } cases[] = {
      {"a dot in the middle", 5, 5, {0, 0, 0x04, 0, 0}, {".....", ".###.", ".###.", ".###.", "....."}},
      // At the corner the neighbourhood wraps to the far edges.
      {"a dot in the corner", 4, 4, {0x01, 0, 0, 0}, {"##.#", "##.#", "....", "##.#"}},
      {"nothing set", 3, 2, {0, 0}, {"...", "..."}},
  };
  for (auto &c : cases) {
    ptrdiff_t id = image_create_bitmap_from_data(f, c.bits.data(), c.w, c.h);
    ASSERT_GT(id, 0) << c.what;
    EXPECT_FALSE(rec(id).has_mask);
    x_create_bitmap_mask(f, id);
    ASSERT_TRUE(rec(id).has_mask) << c.what;
    EXPECT_EQ(rows_of(x_bitmap_mask(f, id), c.w, c.h, 1), c.mask) << c.what;
    image_destroy_bitmap(f, id);
  }
}

}  // namespace
