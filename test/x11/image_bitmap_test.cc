// The shared bitmaps of an X display on a private server: ids and reference
// counts, the order slots are handed out and reused, files along the bitmap
// path only, masks from a bitmap's neighbourhood, and release with the table.
#include "image_fixture.h"

#include "lread.h"
#include "xfaces.h"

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

namespace {

class Stipples : public Bitmaps {
 protected:
  // The default face's attributes with STIPPLE and BACKGROUND, realized.
  face *face_with(lisp_object stipple, const char *background = nullptr) {
    lisp_object attrs[LFACE_VECTOR_SIZE];
    std::memcpy(attrs, default_face()->lface, sizeof attrs);
    attrs[LFACE_STIPPLE_INDEX] = stipple;
    if (background) attrs[LFACE_BACKGROUND_INDEX] = build_string(background);
    return FACE_FROM_ID_OR_NULL(f, lookup_face(f, attrs));
  }
  static inline lisp_object saved_stipple;
};

TEST_F(Stipples, FromDataAndFilesSharedAndReleased) {
  write("s.xbm", xbm_text);
  Vx_bitmap_file_path = list1(build_string(dir.c_str()));
  face *from_data = face_with(list3(make_fixnum(3), make_fixnum(2), str(std::string("\x05\x02", 2))));
  ASSERT_NE(from_data, nullptr);
  ASSERT_GT(from_data->stipple, 0);
  EXPECT_EQ(rec(from_data->stipple).file, nullptr);
  EXPECT_EQ(rows_of(image_bitmap_pixmap(f, from_data->stipple), 3, 2, 1), (std::vector<std::string>{"#.#", ".#."}));

  face *from_file = face_with(build_string("s.xbm"));
  ASSERT_GT(from_file->stipple, 0);
  face *again = face_with(build_string("s.xbm"), "red");  // another face, the same bitmap
  ASSERT_NE(again, from_file);
  EXPECT_EQ(again->stipple, from_file->stipple);
  EXPECT_EQ(rec(from_file->stipple).refcount, 2);

  // The face's GC fills through its stipple.
  prepare_face_for_display(f, from_file);
  XGCValues values;
  ASSERT_TRUE(XGetGCValues(dpyinfo->display, static_cast<GC>(from_file->gc), GCFillStyle, &values));
  EXPECT_EQ(values.fill_style, FillOpaqueStippled);

  // A name that is no bitmap is logged and gives none.
  clear_messages();
  EXPECT_EQ(face_with(build_string("no-such-bitmap"))->stipple, 0);
  EXPECT_NE(messages().find("Invalid or undefined bitmap `no-such-bitmap'"), std::string::npos) << messages();
  EXPECT_EQ(load_pixmap(f, Qnil), 0);
  EXPECT_TRUE(signals_matching([&] { load_pixmap(f, make_fixnum(3)); }, "wrong-type-argument bitmap-spec-p"));

  // Freeing the faces lets every bitmap go.
  ptrdiff_t shared = from_file->stipple;
  free_realized_faces(f->face_cache_);
  EXPECT_EQ(rec(shared).refcount, 0);
  for (ptrdiff_t i = 0; i < dpyinfo->bitmaps_last; i++) EXPECT_EQ(dpyinfo->bitmaps[i].refcount, 0) << i;
}

// Run on a grey-scale screen by its own CTest entry (the server here offers
// no 1-bit screens): colours that are not grey cannot be shown.
TEST_F(Stipples, DefaultStippleForBackgroundsTheScreenLacks) {
  int c_class = dpyinfo->visual->c_class;
  if (c_class != StaticGray && c_class != GrayScale) GTEST_SKIP() << "needs a grey-scale screen";
  static bool protected_ = (staticpro(&saved_stipple), true);
  (void)protected_;
  saved_stipple = Vface_default_stipple;
  Vface_default_stipple = list3(make_fixnum(2), make_fixnum(2), str(std::string("\x01\x02", 2)));
  face *red = face_with(Qnil, "red");
  ASSERT_NE(red, nullptr);
  EXPECT_GT(red->stipple, 0);
  EXPECT_EQ(rows_of(image_bitmap_pixmap(f, red->stipple), 2, 2, 1), (std::vector<std::string>{"#.", ".#"}));
  for (const char *shown : {"white", "black", "gray50"}) EXPECT_EQ(face_with(Qnil, shown)->stipple, 0) << shown;
  // A stipple of its own replaces the default one.
  face *own = face_with(list3(make_fixnum(1), make_fixnum(1), str("\x01")), "blue");
  ASSERT_GT(own->stipple, 0);
  EXPECT_EQ(rec(own->stipple).width, 1);
  Vface_default_stipple = saved_stipple;
}

}  // namespace
