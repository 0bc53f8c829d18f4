// Image transforms and post-processing on a private server with XRender:
// displayed sizes, scaling factors, rotations and flips checked by
// compositing an image's picture into a window read back with xwd, masks,
// the disabled look and edge detection.
#include "image_fixture.h"

#include <X11/extensions/Xrender.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <sstream>

#include "fns.h"

namespace {

// Each case writes a tiny P1 or P3 picture as text inside an image spec, adds the keys under test
// and passes it to load, which looks the image up and prepares it for the frame. Results are read
// at three levels: the image's fields for sizes, its server pixmaps for masks and colour
// conversions, and a window drawn through its picture for rotations, flips and scaling. Loaded
// images stay in the frame's cache under their spec, so a case that changes a global or the column
// width must call uncache_image before it loads the same spec again.
class Transforms : public ImageFrameTest {
 protected:
  void SetUp() override {
    ImageFrameTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested again before dpyinfo is used.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!dpyinfo->xrender_supported) GTEST_SKIP() << "the server has no XRender";
    // The base SetUp has already saved the old value, and TearDown puts it back.
    Vmax_image_size = Qnil;
  }
  // A P1 image of W x H with the pixels of ROWS ('#' set), more keys after.
  static lisp_object pbm(const std::vector<std::string> &rows, std::initializer_list<lisp_object> more = {}) {
    // The width comes from the first row, so there must be at least one row and all must be
    // equally long. {"#.", ".."} becomes "P1 2 2" followed by "1 0 0 0".
    std::string text = "P1 " + std::to_string(rows[0].size()) + " " + std::to_string(rows.size()) + "\n";
    for (auto &r : rows)
      for (char c : r) text += c == '#' ? "1 " : "0 ";
    lisp_object list = Qnil;
    // Consing from the last key to the first keeps the keys in the order given.
    for (auto it = more.end(); it != more.begin();) list = Fcons(*--it, list);
    return Fcons(Qimage, Fcons(QCtype, Fcons(Qpbm, Fcons(QCdata, Fcons(str(text), list)))));
  }
  // A P3 image (maxval 255) of the colours COLORS, W pixels a row.
  static lisp_object ppm(int w, const std::vector<std::array<int, 3>> &colors, std::initializer_list<lisp_object> more = {}) {
    // The height is the number of colours divided by W, so the colours must fill whole rows: nine
    // of them with W = 3 give a 3 x 3 image.
    std::string text = "P3 " + std::to_string(w) + " " + std::to_string(colors.size() / size_t(w)) + " 255\n";
    for (auto &c : colors) text += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " ";
    lisp_object list = Qnil;
    for (auto it = more.end(); it != more.begin();) list = Fcons(*--it, list);
    return Fcons(Qimage, Fcons(QCtype, Fcons(Qpbm, Fcons(QCdata, Fcons(str(text), list)))));
  }
  // Used for plain symbols such as em and heuristic as well as for keywords.
  static lisp_object kw(const char *name) { return intern(name); }
  // SPEC with KEYS (keys and values) appended.
  static lisp_object with_keys(lisp_object spec, const std::vector<lisp_object> &keys) {
    lisp_object list = Qnil;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) list = Fcons(*it, list);
    // The keys are joined to SPEC by changing its last cons, so SPEC must be a list nobody else
    // holds, as pbm and ppm return.
    return nconc2(spec, list);
  }
  // The condition under which grey can read every channel as eight bits at its offset.
  bool truecolor() const { return dpyinfo->visual->c_class == TrueColor && dpyinfo->n_planes == 24; }
  // The 8-bit grey level of a TrueColor pixel, or -1 when its channels differ.
  int grey(unsigned long p) const {
    // With offsets 16, 8 and 0, the pixel 0x757575 gives 117 and 0xff0000 gives -1.
    int r = int((p >> dpyinfo->red_offset) & 0xff), g = int((p >> dpyinfo->green_offset) & 0xff),
        b = int((p >> dpyinfo->blue_offset) & 0xff);
    return r == g && g == b ? r : -1;
  }
  std::vector<int> greys(image *img) {
    std::vector<int> out;
    // Takes the image's displayed size as the size of its pixmap, which holds for the callers
    // because they ask for no scaling or rotation.
    for (unsigned long p : drawable_pixels(img->pixmap, img->width, img->height)) out.push_back(grey(p));
    return out;
  }

  // IMG as it is displayed: its picture composited with its transform into
  // a window, read back by xwd and xwdtopnm, as rows of '#' (dark) and '.'.
  std::vector<std::string> displayed(image *img) {
    Display *dpy = dpyinfo->display;
    int w = img->width, h = img->height;
    XSetWindowAttributes attrs = {};
    // Keeps a window manager from reparenting, moving or resizing the window.
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixelOfScreen(dpyinfo->screen);
    Window win = XCreateWindow(dpy, dpyinfo->root_window, 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, win);
    XWindowAttributes wa;
    // Mapping is asynchronous, and what is drawn into a window that is not yet viewable is lost.
    // Waits up to 500 times 10 ms, five seconds, and then goes on regardless.
    for (int i = 0; i < 500; i++) {
      XGetWindowAttributes(dpy, win, &wa);
      if (wa.map_state == IsViewable) break;
      usleep(10000);
    }
    // The destination's format has to be that of the visual the window really got, which was
    // copied from its parent.
    XRenderPictFormat *format = XRenderFindVisualFormat(dpy, wa.visual);
    Picture dest = XRenderCreatePicture(dpy, win, format, 0, nullptr);
    // The source operator replaces what the window holds instead of blending with it, and the
    // server applies the picture's transform as it reads the source.
    XRenderComposite(dpy, PictOpSrc, img->picture, None, dest, 0, 0, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XRenderFreePicture(dpy, dest);
    // xwd reads the window over a connection of its own, so the drawing must have reached the
    // server and been carried out first.
    XSync(dpy, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", win);
    run_result r = run_command("xwd -silent -id " + std::string(id) + " | xwdtopnm 2>/dev/null", true);
    XDestroyWindow(dpy, win);
    XSync(dpy, False);
    // A P6 header of three numbers, then RGB bytes.
    std::istringstream in(r.out);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    // Drops the single whitespace byte that ends the header; otherwise every colour would be read
    // one byte off. The pixels are read with get too, since formatted input would skip bytes that
    // look like blanks.
    in.get();
    std::vector<std::string> rows;
    // A failed or wrongly sized dump comes back as a single row of text, so the caller's
    // comparison fails and prints the reason.
    if (magic != "P6" || pw != w || ph != h) return {"xwd gave " + magic + " " + std::to_string(pw) + "x" + std::to_string(ph)};
    for (int y = 0; y < h; y++) {
      std::string row;
      for (int x = 0; x < w; x++) {
        int c[3];
        for (int &v : c) v = in.get();
        // With a maxval of 255 the limit is 128, so black becomes '#' and white '.'.
        row += (c[0] + c[1] + c[2]) / 3 < (maxval + 1) / 2 ? '#' : '.';
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(Transforms, DisplayedSizes) {
  // The image is 100 x 50, twice as wide as high, so a size computed from the other one is easy to
  // follow.
  std::vector<std::string> rows(50, std::string(100, '.'));
  // One size given alone sets the other by the aspect ratio. Of two maxima the tighter wins: 60 x
  // 20 allows factors 0.6 and 0.4, and 0.4 gives 40 x 20. :scale multiplies an explicit size, so
  // 50 wide at 0.5 is 25, and the height of 12.5 becomes 13. A quarter turn swaps width and height
  // last, which makes 50 x 25 into 25 x 50.
  struct {
    const char *what;
    std::vector<lisp_object> keys;
    int w, h;
  } cases[] = {
      {"natural", {}, 100, 50},
      {":width", {QCwidth, make_fixnum(50)}, 50, 25},
      {":max-width", {kw(":max-width"), make_fixnum(40)}, 40, 20},
      {"an explicit width beats the maximum", {QCwidth, make_fixnum(50), kw(":max-width"), make_fixnum(40)}, 50, 25},
      {":height", {QCheight, make_fixnum(10)}, 20, 10},
      {":max-height", {kw(":max-height"), make_fixnum(10)}, 20, 10},
      {"both maxima", {kw(":max-width"), make_fixnum(60), kw(":max-height"), make_fixnum(20)}, 40, 20},
      {"both sizes", {QCwidth, make_fixnum(30), QCheight, make_fixnum(7)}, 30, 7},
      {"a float width is ignored", {QCwidth, make_float(2.5)}, 100, 50},
      {"a negative width is ignored", {QCwidth, make_fixnum(-5)}, 100, 50},
      {"a negative number of em", {QCwidth, Fcons(make_float(-1e300), kw("em"))}, 100, 50},
      {"an unknown unit", {QCwidth, Fcons(make_fixnum(2), kw("px"))}, 100, 50},
      {":scale", {kw(":scale"), make_fixnum(2)}, 200, 100},
      {":scale with :width", {kw(":scale"), make_float(0.5), QCwidth, make_fixnum(50)}, 25, 13},
      {"a negative :scale is 1", {kw(":scale"), make_fixnum(-3)}, 100, 50},
      {"a zero :scale is at least a pixel", {kw(":scale"), make_fixnum(0)}, 1, 1},
      {"a zero width is at least a pixel", {QCwidth, make_fixnum(0)}, 1, 1},
      {":rotation 450 is 90", {kw(":rotation"), make_fixnum(450)}, 50, 100},
      {":rotation -90 is 270", {kw(":rotation"), make_fixnum(-90)}, 50, 100},
      {":rotation 180.0", {kw(":rotation"), make_float(180.0)}, 100, 50},
      {"rotated after scaling", {kw(":rotation"), make_fixnum(90), QCwidth, make_fixnum(50)}, 25, 50},
  };
  for (auto &c : cases) {
    image *img = load(with_keys(pbm(rows), c.keys));
    ASSERT_FALSE(img->load_failed) << c.what << messages();
    EXPECT_EQ(img->width, c.w) << c.what;
    EXPECT_EQ(img->height, c.h) << c.what;
  }
  // em, ch and cw follow the face's font.
  image *img = load(pbm(rows, {QCwidth, Fcons(make_fixnum(2), kw("em"))}));
  // Checked first, so that the sizes below are compared with a font size that was really filled
  // in.
  ASSERT_GT(img->face_font_size, 0);
  EXPECT_EQ(img->width, 2 * img->face_font_size);
  // Two em wide at a ratio of two to one makes the height one em.
  EXPECT_EQ(img->height, img->face_font_size);
  img = load(pbm(rows, {QCheight, Fcons(make_fixnum(1), kw("ch"))}));
  ASSERT_GT(img->face_font_height, 0);
  EXPECT_EQ(img->height, img->face_font_height);
  img = load(pbm(rows, {QCwidth, Fcons(make_fixnum(3), kw("cw"))}));
  EXPECT_EQ(img->width, 3 * img->face_font_width);
}

TEST_F(Transforms, RotationsOtherThanRightAnglesAreLogged) {
  // Full turns are taken off before the angle is logged, so 405.5 is reported as 45.5. A string is
  // not a number and gets a message of its own.
  struct {
    lisp_object rotation;
    const char *log;
  } cases[] = {
      {make_fixnum(45), "No native support for rotation by 45 degrees"},
      {make_float(405.5), "No native support for rotation by 45.5 degrees"},
      {build_string("90"), "Invalid image `:rotation' parameter"},
  };
  for (auto &c : cases) {
    clear_messages();
    image *img = load(pbm({"#..", "..."}, {kw(":rotation"), c.rotation}));
    // The rotation is dropped but the image still loads, at its natural 3 x 2.
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    EXPECT_NE(messages().find(c.log), std::string::npos) << messages();
  }
}

TEST_F(Transforms, ScalingFactorFollowsTheColumnWidth) {
  // The default scale takes its factor from Vimage_scaling_factor, so this one spec gives
  // different sizes as the variable and the column width change.
  lisp_object s = pbm({"#.", ".."}, {kw(":scale"), Qdefault});
  Vimage_scaling_factor = Qauto;
  f->column_width = 10;
  image *img = load(s);
  EXPECT_EQ(img->width, 2);
  // Without this, the second load would find the image made for a column width of 10.
  uncache_image(f, s);
  f->column_width = 20;
  img = load(s);
  // A column of 10 pixels gives factor 1 and one of 20 gives factor 2, so the 2 x 2 image doubles.
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 4);
  EXPECT_FALSE(NILP(Fmemq(Qauto, img->dependencies)));
  // A font change evicts what follows the column width.
  int64_t used = 0;
  // Slots can be empty, so the images are counted one by one and not taken from the used count.
  for (int64_t i = 0; i < f->image_cache_->used; i++) used += f->image_cache_->images[i] != nullptr;
  clear_image_cache(f, Qauto);
  int64_t left = 0;
  for (int64_t i = 0; i < f->image_cache_->used; i++) left += f->image_cache_->images[i] != nullptr;
  // Only the last image depends on the column width and is still cached, so exactly one goes.
  EXPECT_EQ(left, used - 1);

  // The column is still 20 pixels wide here. An invalid factor is logged and handled as automatic,
  // which is why "big" gives a width of 4.
  struct {
    lisp_object factor;
    int w;
    const char *log;
  } cases[] = {
      {make_fixnum(3), 6, nullptr},
      {make_float(-2.0), 1, nullptr},  // raised to a pixel
      {build_string("big"), 4, "Invalid `image-scaling-factor': big"},
  };
  for (auto &c : cases) {
    clear_messages();
    Vimage_scaling_factor = c.factor;
    uncache_image(f, s);
    img = load(s);
    EXPECT_EQ(img->width, c.w) << repr(c.factor);
    if (c.log) {
      EXPECT_NE(messages().find(c.log), std::string::npos) << messages();
    }
  }
}

TEST_F(Transforms, DisplayedPixels) {
  // The pattern has no symmetry, so each turn and flip looks different. Turned clockwise, the
  // first row is the left column read from the bottom up, "##". With both keys the turn comes
  // first and the result is then mirrored left to right.
  const std::vector<std::string> src = {"#..#", "##.."};
  struct {
    const char *what;
    std::vector<lisp_object> keys;
    std::vector<std::string> want;
  } cases[] = {
      {"as loaded", {}, src},
      {"rotated by 90, clockwise", {kw(":rotation"), make_fixnum(90)}, {"##", "#.", "..", ".#"}},
      {"rotated by 180", {kw(":rotation"), make_fixnum(180)}, {"..##", "#..#"}},
      {"rotated by 270", {kw(":rotation"), make_fixnum(270)}, {"#.", "..", ".#", "##"}},
      {"flipped", {kw(":flip"), Qt}, {"#..#", "..##"}},
      {"rotated by 90 and flipped", {kw(":rotation"), make_fixnum(90), kw(":flip"), Qt}, {"##", ".#", "..", "#."}},
      {"scaled by 2", {kw(":scale"), make_fixnum(2)}, {"##....##", "##....##", "####....", "####...."}},
  };
  for (auto &c : cases) {
    image *img = load(with_keys(pbm(src), c.keys));
    ASSERT_FALSE(img->load_failed) << c.what << messages();
    // displayed composites from this picture, so it has to exist.
    ASSERT_NE(img->picture, 0u);
    EXPECT_EQ(displayed(img), c.want) << c.what;
  }
}

TEST_F(Transforms, HeuristicMasksAndTheirRemoval) {
  // White but for a red middle: the corners name white.
  std::vector<std::array<int, 3>> px(9, {255, 255, 255});
  px[4] = {255, 0, 0};
  // Colours in a mask spec have 16-bit channels, unlike the 8-bit ones in the image data.
  lisp_object red = list3(make_fixnum(65535), make_fixnum(0), make_fixnum(0));
  // The background is cut out and everything else stays opaque. Taken from the corners it is white
  // and leaves only the middle; given as red it removes only the middle, so the two masks are
  // opposites.
  struct {
    const char *what;
    std::vector<lisp_object> keys;
    std::vector<std::string> mask;  // '#' opaque
  } cases[] = {
      {":heuristic-mask t", {kw(":heuristic-mask"), Qt}, {"...", ".#.", "..."}},
      {":heuristic-mask of a colour", {kw(":heuristic-mask"), red}, {"###", "#.#", "###"}},
      {":mask heuristic", {kw(":mask"), kw("heuristic")}, {"...", ".#.", "..."}},
      {":mask (heuristic COLOUR)", {kw(":mask"), list2(kw("heuristic"), red)}, {"###", "#.#", "###"}},
      {":mask (heuristic . t)", {kw(":mask"), Fcons(kw("heuristic"), Qt)}, {"...", ".#.", "..."}},
      {"no mask", {}, {}},
  };
  for (auto &c : cases) {
    image *img = load(with_keys(ppm(3, px), c.keys));
    ASSERT_FALSE(img->load_failed) << c.what << messages();
    // An empty expectation stands for an image without a mask, so there are no rows to read.
    if (c.mask.empty()) {
      EXPECT_EQ(img->mask, 0u) << c.what;
      continue;
    }
    ASSERT_NE(img->mask, 0u) << c.what;
    EXPECT_EQ(rows_of(img->mask, 3, 3, 1), c.mask) << c.what;
    // The top-left pixel decides: it is cut out when white is the background, and opaque when red
    // is.
    EXPECT_EQ(img->background_transparent, c.mask[0][0] == '.') << c.what;
  }
  // :mask nil given explicitly takes away a mask the image has.
  image *img = load(ppm(3, px, {kw(":mask"), Qnil}));
  // The spec asks for no mask, so one is built by hand and sent to the server. Running the
  // post-processing again then has something to remove.
  image_build_heuristic_mask(f, img, Qt);
  image_sync_to_pixmaps(f, img);
  ASSERT_NE(img->mask, 0u);
  postprocess_image(f, img);
  EXPECT_EQ(img->mask, 0u);
  EXPECT_EQ(img->mask_picture, 0u);
}

TEST_F(Transforms, DisabledLook) {
  if (!truecolor()) GTEST_SKIP() << "levels are read as 8-bit channels";
  std::vector<std::array<int, 3>> px = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255},
                                        {0, 0, 0}, {0, 0, 0},       {0, 0, 0},   {0, 0, 0},
                                        {0, 0, 0}, {0, 0, 0},       {0, 0, 0},   {0, 0, 0},
                                        {0, 0, 0}, {0, 0, 0},       {0, 0, 0},   {0, 0, 0}};
  // Repeats the expected arithmetic in integers. Multiplying by 257 widens a channel to 16 bits,
  // the weights 2, 3 and 1 give the intensity, and this is squeezed into 30000 to 50535. Black
  // gives 117, red 143, blue 130 and white 197.
  auto level = [](int r, int g, int b) {
    int i = (2 * r * 257 + 3 * g * 257 + b * 257) / 6;
    return ((65535 - 45000) * i / 65535 + 30000) >> 8;
  };
  int k = level(0, 0, 0);
  std::vector<int> want = {k, level(255, 255, 255), level(255, 0, 0), level(0, 0, 255)};
  // The other twelve pixels are black, so they all get black's level.
  want.resize(16, k);
  lisp_object s = ppm(4, px, {QCconversion, kw("disabled")});
  image *img = load(s);
  ASSERT_FALSE(img->load_failed) << messages();
  EXPECT_EQ(greys(img), want);
  EXPECT_EQ(want[0], 30000 >> 8);
  EXPECT_EQ(want[1], (65535 - 15000) >> 8);

  // With crosses asked for, both diagonals are black.
  cross_disabled_images = true;
  // The spec is unchanged, so the image has to leave the cache for the conversion to run again
  // with the new setting.
  uncache_image(f, s);
  img = load(s);
  // Reset straight after loading, so that later cases do not get crosses.
  cross_disabled_images = false;
  std::vector<int> got = greys(img);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      bool on_cross = x == y || x == 3 - y;
      EXPECT_EQ(got[size_t(y * 4 + x)], on_cross ? 0 : want[size_t(y * 4 + x)]) << x << "," << y;
    }
}

TEST_F(Transforms, EdgeDetection) {
  if (!truecolor()) GTEST_SKIP() << "levels are read as 8-bit channels";
  // 3 x 3: white top-left corner, black bottom-right, grey elsewhere.
  std::vector<std::array<int, 3>> px(9, {128, 128, 128});
  px[0] = {255, 255, 255};
  px[8] = {0, 0, 0};
  // Loads the 3 x 3 image with CONVERSION and returns the level of its centre, the only pixel with
  // all eight neighbours. The others cannot be computed and must hold the neutral level, 32767 >>
  // 8 = 127.
  auto middle = [&](lisp_object conversion) {
    lisp_object s = ppm(3, px, {QCconversion, conversion});
    image *img = load(s);
    std::vector<int> g = greys(img);
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(g[size_t(i)], 32767 >> 8) << repr(conversion) << " frame " << i;
    return g[4];
  };
  auto edge = [&](lisp_object matrix, lisp_object adjust) {
    lisp_object plist = list2(kw(":matrix"), matrix);
    // A nil adjustment leaves the key out altogether, so the default one is tested.
    if (!NILP(adjust)) plist = Fcons(kw(":matrix"), Fcons(matrix, list2(kw(":color-adjustment"), adjust)));
    return Fcons(kw("edge-detection"), plist);
  };
  lisp_object laplace_list = Qnil;
  // Consing reverses the order, so the list starts with 1 for the white corner and ends with -1
  // for the black one.
  for (int v : {-1, 0, 0, 0, 0, 0, 0, 0, 1}) laplace_list = Fcons(make_fixnum(v), laplace_list);
  lisp_object nine[9];
  for (int i = 0; i < 9; i++) nine[i] = XCAR(Fnthcdr(make_fixnum(i), laplace_list));
  // White minus black over a sum of 2, plus the adjustment, in 16 bits.
  int laplace = ((65535 / 2 + 45000) & 65535) >> 8;
  // The sum is 65535 over 2, or 32767; adding 45000 gives 77767, which wraps to 12231 in 16 bits,
  // level 47. The named conversion, the list and the vector must all agree.
  EXPECT_EQ(middle(kw("laplace")), laplace);
  EXPECT_EQ(middle(edge(laplace_list, make_fixnum(45000))), laplace);
  EXPECT_EQ(middle(edge(Fvector(9, nine), make_float(45000.7))), laplace);
  // Emboss: 2 x white - 2 x black ... over 8.
  int emboss = ((2 * 65535 - 128 * 257 - 128 * 257 + 128 * 257 + 128 * 257 - 0) / 8 + 32767) & 65535;
  // The grey terms cancel and the black corner adds nothing, so 131070 / 8 + 32767 = 49150, level
  // 191.
  EXPECT_EQ(middle(kw("emboss")), emboss >> 8);
  // An all-zero kernel leaves the adjustment; nil is 32767.
  lisp_object zeros = Fmake_list(make_fixnum(9), make_fixnum(0));
  EXPECT_EQ(middle(edge(zeros, make_fixnum(1000))), 1000 >> 8);
  EXPECT_EQ(middle(edge(zeros, Qnil)), 32767 >> 8);
  // Entries beyond the int range saturate, and sums do not overflow.
  lisp_object huge = Fcons(make_float(1e20), Fmake_list(make_fixnum(8), make_fixnum(0)));
  // The sole weight is also the divisor, so even a saturated weight gives back the white pixel it
  // stands on.
  EXPECT_EQ(middle(edge(huge, make_fixnum(0))), 255);
  lisp_object big = Fcons(make_fixnum(2000000000), Fcons(make_fixnum(-2000000000), Fmake_list(make_fixnum(7), make_fixnum(0))));
  // The weights cancel to (white - grey) / 2 = 16319, level 63. The products on the way are far
  // beyond the range of int.
  EXPECT_EQ(middle(edge(big, make_fixnum(0))), (((65535 - 128 * 257) / 2) & 65535) >> 8);

  // Nothing for eight numbers, a vector of eight, or a non-number adjustment.
  lisp_object eight = Fmake_list(make_fixnum(8), make_fixnum(1));
  // Each of these is refused as a conversion, yet the image itself still loads.
  for (lisp_object conversion : {edge(eight, Qnil), edge(Fvector(8, nine), Qnil), edge(laplace_list, build_string("x")),
                                 Fcons(kw("edge-detection"), Qnil), kw("sharpen")}) {
    image *img = load(ppm(3, px, {QCconversion, conversion}));
    std::vector<int> g = greys(img);
    // The corner is still white and not 127, which shows that not even the neutral frame was
    // drawn.
    EXPECT_EQ(g[0], 255) << repr(conversion);
    EXPECT_EQ(g[4], 128) << repr(conversion);
  }
}

}  // namespace
