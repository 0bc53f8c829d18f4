// Colours on X displays, on the private servers of test/x11/with-xvfb
// (24-bit by default; named runs at 5-6-5 and 8-bit PseudoColor): names and
// numeric forms to components against Xlib's own parsing, the name cache's
// requests (counted by xtrace and by serials), TrueColor pixels against the
// server's, the nearest shareable cell of a colormap another client has
// filled, lighter and darker variants, gamma, premultiplied backgrounds,
// and the toolkit's String-to-Pixel converter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "x_frame.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xvfb_server.h"

namespace {

std::string display_name() { return x_display_name(); }

const auto ev = read_value_or_error;

// Each test has a frame on the display, and a connection of its own beside it.
class XColors : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (!dpyinfo) return;
    fr = make_test_x_frame(dpyinfo);
    f = XFRAME(fr);
    Fset(intern("xt-frame"), fr);
    probe = XOpenDisplay(display_name().c_str());
    ASSERT_NE(probe, nullptr);
  }
  void TearDown() override {
    if (!dpyinfo) return;
    free_test_x_frame(fr);
    XTerminalTest::TearDown();
    if (probe) XCloseDisplay(probe);
    x_color_cache_bucket_size = 128;
  }
  bool true_color() const { return dpyinfo->visual_info.c_class == TrueColor; }
  // The components Xlib parses NAME to, as xw-color-values prints them, or nil.
  std::string xlib_values(const char *name) {
    XColor c;
    if (!XParseColor(probe, DefaultColormap(probe, DefaultScreen(probe)), name, &c)) return "nil";
    return "(" + std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + ")";
  }
  unsigned long requests() { return XNextRequest(dpyinfo->display); }

  lisp_object fr = Qnil;
  frame *f = nullptr;
  Display *probe = nullptr;
};

TEST_F(XColors, NamesAndNumericFormsGiveTheirComponents) {
  // Numeric forms by their own rules: short channels are scaled, not shifted.
  struct {
    const char *spec, *values;
  } specs[] = {
      {"#f00", "(65535 0 0)"},           {"#F0F", "(65535 0 65535)"},       {"#ff0000", "(65535 0 0)"},
      {"#800000", "(32896 0 0)"},        {"#fff000000", "(65535 0 0)"},     {"#ffff00008000", "(65535 0 32768)"},
      {"rgb:f/0/0", "(65535 0 0)"},      {"rgb:ffff/8000/0", "(65535 32768 0)"}, {"rgb:80/8/800", "(32896 34952 32775)"},
      {"rgbi:1/0.5/0", "(65535 32768 0)"}, {"rgbi:0/0/0", "(0 0 0)"},
      {"", "nil"},
  };
  for (auto &c : specs) {
    std::string form = std::string("(xw-color-values \"") + c.spec + "\" xt-frame)";
    EXPECT_EQ(ev(form), c.values) << c.spec;
    EXPECT_EQ(ev(std::string("(xw-color-defined-p \"") + c.spec + "\" xt-frame)"),
              std::string(c.values) == "nil" ? "nil" : "t")
        << c.spec;
  }
  // Names, and forms left to the server, as Xlib parses them.
  for (const char *name : {"white", "black", "red", "Red", "RED", "ForestGreen", "forest green", "gray50",
                           "RGB:f/0/0", "RGBi:1/1/0", "#ggg", "#ff00", "rgbi:2/0/0", "no-such-colour"}) {
    EXPECT_EQ(ev(std::string("(xw-color-values \"") + name + "\" xt-frame)"), xlib_values(name)) << name;
  }
  EXPECT_EQ(ev("(xw-color-values \"white\" xt-frame)"), "(65535 65535 65535)");
  EXPECT_EQ(ev("(xw-color-values 'red xt-frame)"), "error (wrong-type-argument stringp red)");
  EXPECT_EQ(ev("(xw-color-values \"red\" (selected-frame))"), "error (error \"Window system frame should be used\")");
}

TEST_F(XColors, RepeatedAndUnknownNamesCostNoRequest) {
  scoped_xtrace proxy(display_name());
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *traced = open_x_terminal(proxy.name);
  ASSERT_NE(traced, nullptr);
  lisp_object traced_frame = make_test_x_frame(traced);
  Fset(intern("xt-traced"), traced_frame);
  ev("(xw-color-values \"black\" xt-traced)");  // the colour machinery reads its set-up once
  XSync(traced->display, False);
  auto lookups = [&] {
    XSync(traced->display, False);
    return count_requests(proxy, "LookupColor");
  };
  int before = lookups();
  struct {
    const char *name;
    int new_lookups;
  } steps[] = {{"DarkSeaGreen", 1}, {"DarkSeaGreen", 0}, {"darkseagreen", 0}, {"DARKSEAGREEN", 0},
               {"no-such-colour", 1}, {"no-such-colour", 0}, {"No-Such-Colour", 0}, {"#123456", 0}};
  for (auto &s : steps) {
    ev(std::string("(xw-color-values \"") + s.name + "\" xt-traced)");
    int now = lookups();
    EXPECT_EQ(now - before, s.new_lookups) << s.name;
    before = now;
  }
  EXPECT_EQ(ev("(xw-color-values \"darkseagreen\" xt-traced)"), xlib_values("DarkSeaGreen"));
  EXPECT_EQ(ev("(xw-color-defined-p \"No-Such-Colour\" xt-traced)"), "nil");
  free_test_x_frame(traced_frame);
  x_delete_terminal(traced->terminal_);
}

// The bucket of NAME in a cache of 256: the hash the cache is specified with.
unsigned bucket_of(const std::string &name) {
  uint32_t h = 3323198485u;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') c += 32;
    h ^= c;
    h *= 1540483477u;
    h ^= h >> 15;
  }
  return h % 256;
}

TEST_F(XColors, SmallBucketsKeepTheMostRecentNames) {
  // Three colour names the server knows that fall in one bucket.
  std::ifstream rgb("/usr/share/X11/rgb.txt");
  if (!rgb) GTEST_SKIP() << "no rgb.txt";
  std::vector<std::string> by_bucket[256];
  std::vector<std::string> names;
  std::string line;
  while (names.empty() && std::getline(rgb, line)) {
    int r, g, b, n = 0;
    if (sscanf(line.c_str(), "%d %d %d %n", &r, &g, &b, &n) != 3 || line.find(' ', n) != std::string::npos) continue;
    std::string name = line.substr(n);
    auto &bucket = by_bucket[bucket_of(name)];
    for (auto &other : bucket)
      if (strcasecmp(other.c_str(), name.c_str()) == 0) name.clear();
    if (name.empty()) continue;
    bucket.push_back(name);
    if (bucket.size() == 3) names = bucket;
  }
  ASSERT_EQ(names.size(), 3u);
  x_color_cache_bucket_size = 2;
  ev("(xw-color-values \"black\" xt-frame)");
  auto costs = [&](const std::string &name) {
    unsigned long before = requests();
    ev("(xw-color-values \"" + name + "\" xt-frame)");
    return requests() != before;
  };
  unsigned bucket = bucket_of(names[0]);
  EXPECT_TRUE(costs(names[0]));
  EXPECT_TRUE(costs(names[1]));
  EXPECT_TRUE(costs(names[2]));  // the first name goes
  EXPECT_EQ(dpyinfo->color_names_length[bucket], 2);
  EXPECT_FALSE(costs(names[2]));
  EXPECT_FALSE(costs(names[1]));
  EXPECT_TRUE(costs(names[0]));  // asked again; now the third goes
  EXPECT_FALSE(costs(names[1]));  // used last but one, still there
  EXPECT_TRUE(costs(names[2]));
  EXPECT_EQ(dpyinfo->color_names_length[bucket], 2);
  // A bound of 0 or less means 128.
  x_color_cache_bucket_size = 0;
  EXPECT_TRUE(costs(names[0]));
  EXPECT_EQ(dpyinfo->color_names_length[bucket], 3);
}

TEST_F(XColors, TrueColorPixelsAreComputed) {
  if (!true_color()) GTEST_SKIP() << "not a TrueColor display";
  int depth = dpyinfo->n_planes;
  if (depth != 24 && depth != 16) GTEST_SKIP() << "neither 8-8-8 nor 5-6-5";
  // Channels are cut to their width; pixels are read back widened so that a
  // full channel is 65535 (8 bits: v * 257; 5 bits: v * 138547332 >> 16).
  struct {
    unsigned short r, g, b;
    unsigned long pixel24, pixel16;
    unsigned short back16[3];
  } cases[] = {
      {0, 0, 0, 0x000000, 0x0000, {0, 0, 0}},
      {65535, 0, 0, 0xff0000, 0xf800, {65535, 0, 0}},
      {0, 65535, 0, 0x00ff00, 0x07e0, {0, 65535, 0}},
      {0, 0, 65535, 0x0000ff, 0x001f, {0, 0, 65535}},
      {65535, 65535, 65535, 0xffffff, 0xffff, {65535, 65535, 65535}},
      {0x8000, 0x4000, 0x2000, 0x804020, 0x8204, {33825, 16644, 8456}},
      {0xf800, 0x07e0, 0x001f, 0xf80700, 0xf820, {65535, 1040, 0}},
      {0x1234, 0xabcd, 0xfedc, 0x12abfe, 0x155f, {4228, 43690, 65535}},
  };
  Colormap cmap = DefaultColormap(probe, DefaultScreen(probe));
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
    XColor ours{};
    ours.red = c.r, ours.green = c.g, ours.blue = c.b;
    unsigned long sent = requests();
    ASSERT_TRUE(x_alloc_nearest_color(f, FRAME_X_COLORMAP(f), &ours));
    EXPECT_EQ(requests(), sent);  // computed, not asked
    EXPECT_EQ(ours.pixel, depth == 24 ? c.pixel24 : c.pixel16);
    XColor back{};
    back.pixel = ours.pixel;
    x_query_colors(f, &back, 1);
    unsigned short want[3] = {c.back16[0], c.back16[1], c.back16[2]};
    if (depth == 24)
      for (int i = 0; i < 3; i++) want[i] = (unsigned short)(((ours.pixel >> (16 - 8 * i)) & 0xff) * 257);
    EXPECT_EQ(back.red, want[0]);
    EXPECT_EQ(back.green, want[1]);
    EXPECT_EQ(back.blue, want[2]);
    // Where the channels are exact the server agrees.
    bool exact = (c.r == 0 || c.r == 65535) && (c.g == 0 || c.g == 65535) && (c.b == 0 || c.b == 65535);
    if (!exact && depth != 24) continue;
    XColor server{};
    server.red = c.r, server.green = c.g, server.blue = c.b;
    ASSERT_TRUE(XAllocColor(probe, cmap, &server));
    EXPECT_EQ(ours.pixel, server.pixel);
  }
  // A copy of a pixel on cells that never change is the pixel.
  EXPECT_EQ(x_copy_color(f, 0x1f), 0x1ful);
}

// Pixels of the colormap's cells, as the server has them.
std::vector<XColor> cells_of(Display *dpy, Colormap cmap, int n) {
  std::vector<XColor> cells(n);
  for (int i = 0; i < n; i++) cells[i].pixel = unsigned(i), cells[i].flags = DoRed | DoGreen | DoBlue;
  XQueryColors(dpy, cmap, cells.data(), n);
  return cells;
}

long distance(const XColor &a, const XColor &b) {
  long dr = (a.red >> 8) - (b.red >> 8), dg = (a.green >> 8) - (b.green >> 8), db = (a.blue >> 8) - (b.blue >> 8);
  return dr * dr + dg * dg + db * db;
}

TEST_F(XColors, FullColormapGivesTheNearestShareableCell) {
  if (dpyinfo->visual_info.c_class != PseudoColor) GTEST_SKIP() << "not a PseudoColor display";
  x_peer peer = start_x_peer();
  if (peer.pid < 0) GTEST_SKIP() << "python3-xlib is missing";
  // Shared cells on a coarse grid, the rest writable (and so not shareable)
  // in colours nearer to what is asked for below.
  std::vector<unsigned long> shared;
  for (int r = 0; r < 4; r++)
    for (int g = 0; g < 4; g++)
      for (int b = 0; b < 4; b++) {
        std::string p = x_peer_command(peer, "ro " + std::to_string(r * 21845) + " " + std::to_string(g * 21845) + " " +
                                                 std::to_string(b * 21845));
        if (p != "-1") shared.push_back(strtoul(p.c_str(), nullptr, 10));
      }
  ASSERT_NE(x_peer_command(peer, "rw 4096 8192 12288"), "-1");
  ASSERT_NE(x_peer_command(peer, "fill-rw 40000 20000 10000"), "0");
  int n = dpyinfo->visual_info.colormap_size;
  std::vector<XColor> cells = cells_of(probe, DefaultColormap(probe, DefaultScreen(probe)), n);
  // Which cells can be shared: the server's own, ours, and the grid's.
  auto shareable = [&](unsigned long p) {
    XColor c = cells[p];
    bool ok = XAllocColor(probe, DefaultColormap(probe, DefaultScreen(probe)), &c) && c.pixel == p;
    if (ok) XFreeColors(probe, DefaultColormap(probe, DefaultScreen(probe)), &c.pixel, 1, 0);
    return ok;
  };
  struct {
    unsigned short r, g, b;
  } wanted[] = {{4000, 8000, 12000}, {39000, 21000, 9000}, {65000, 1000, 30000}, {20000, 45000, 60000}};
  for (auto &w : wanted) {
    SCOPED_TRACE(std::to_string(w.r) + " " + std::to_string(w.g) + " " + std::to_string(w.b));
    XColor want{};
    want.red = w.r, want.green = w.g, want.blue = w.b;
    long best = -1;
    unsigned long best_pixel = 0;
    for (int i = 0; i < n; i++) {
      long d = distance(want, cells[i]);
      if ((best < 0 || d < best) && shareable(unsigned(i))) best = d, best_pixel = unsigned(i);
    }
    XColor got = want;
    ASSERT_TRUE(x_alloc_nearest_color(f, FRAME_X_COLORMAP(f), &got));
    EXPECT_EQ(got.pixel, best_pixel);
    EXPECT_EQ(got.red, cells[best_pixel].red);
    EXPECT_EQ(got.green, cells[best_pixel].green);
    EXPECT_EQ(got.blue, cells[best_pixel].blue);
    ASSERT_NE(dpyinfo->color_cells, nullptr);  // built by the first full allocation, kept
    EXPECT_EQ(x_copy_color(f, got.pixel), got.pixel);  // shared again, same cell
  }
  stop_x_peer(peer);
}

TEST_F(XColors, ChangedCellsRebuildTheCacheOnce) {
  if (dpyinfo->visual_info.c_class != PseudoColor) GTEST_SKIP() << "not a PseudoColor display";
  // A colormap of our own that the peer fills: a shared cell of A in cell 0,
  // a shared C elsewhere, writable cells in every other place.
  x_display_info *own = open_x_terminal("", "rerid.privateColormap: on");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->colormap, DefaultColormapOfScreen(own->screen));
  lisp_object own_frame = make_test_x_frame(own);  // the colormap exists once this has synced
  frame *of = XFRAME(own_frame);
  x_peer peer = start_x_peer(own->colormap);
  if (peer.pid < 0) GTEST_SKIP() << "python3-xlib is missing";
  ASSERT_EQ(x_peer_command(peer, "ro 60000 60000 0"), "0");  // A
  std::string c_pixel = x_peer_command(peer, "ro 50000 50000 20000");  // C
  ASSERT_NE(c_pixel, "-1");
  ASSERT_NE(x_peer_command(peer, "fill-rw 0 0 65535"), "0");
  // A colour nowhere in it: the nearest cell is A's, shared.
  XColor near_a{};
  near_a.red = 61000, near_a.green = 59000, near_a.blue = 1000;
  ASSERT_TRUE(x_alloc_nearest_color(of, own->colormap, &near_a));
  EXPECT_EQ(near_a.pixel, 0u);
  ASSERT_NE(own->color_cells, nullptr);
  // The peer's cell of A becomes a writable cell of blue: A is gone, and the
  // cache does not know.  Asking for A fails on the old cells, and once more
  // on fresh ones, which find C.
  ASSERT_EQ(x_peer_command(peer, "free 0"), "ok");
  unsigned long ours = 0;
  XFreeColors(own->display, own->colormap, &ours, 1, 0);  // our share of it too
  XSync(own->display, False);
  ASSERT_EQ(x_peer_command(peer, "rw 0 0 65535"), "0");
  XColor a{};
  a.red = 60000, a.green = 60000, a.blue = 0;
  unsigned long sent = XNextRequest(own->display);
  ASSERT_TRUE(x_alloc_nearest_color(of, own->colormap, &a));
  EXPECT_EQ(std::to_string(a.pixel), c_pixel);
  EXPECT_EQ(own->color_cells[0].blue, 65535);  // the rebuilt cells
  // A itself, A as the stale nearest cell, the cells afresh, then C's cell.
  EXPECT_EQ(XNextRequest(own->display) - sent, 4u);
  // Now the cells are right, and nothing is fetched again.
  XColor again{};
  again.red = 60000, again.green = 60000, again.blue = 0;
  sent = XNextRequest(own->display);
  ASSERT_TRUE(x_alloc_nearest_color(of, own->colormap, &again));
  EXPECT_EQ(again.pixel, a.pixel);
  EXPECT_EQ(XNextRequest(own->display) - sent, 2u);  // A, then C's cell
  stop_x_peer(peer);
  free_test_x_frame(own_frame);
}

TEST_F(XColors, LighterAndDarkerVariants) {
  if (!true_color() || dpyinfo->n_planes != 24) GTEST_SKIP() << "not a 24-bit TrueColor display";
  struct {
    unsigned long start;
    double factor;
    int delta;
    unsigned long result;
  } cases[] = {
      // Black scales to black; brightness 0 adds 32768 * 1 * 1.2 / 2 = 19660 (0x4c).
      {0x000000, 1.2, 32768, 0x4c4c4c},
      // Yellow is bright: no boost, and scaling leaves it the same pixel, so
      // DELTA is added to the start: blue 0 + 32768 (0x80).
      {0xffff00, 1.2, 32768, 0xffff80},
      // Grey 0x80 (32896): scaled 19737, less 1546 for its dimness (0x47).
      {0x808080, 0.6, 16384, 0x474747},
      // White cannot get lighter: the retry caps at white again.
      {0xffffff, 1.2, 32768, 0xffffff},
      // Bright red: 2 * 65535 / 6 = 21845 is dim; m = 32768 * (1 - 21845 / 48000) * 1.2 / 2 = 10713.
      {0xff0000, 1.2, 32768, 0xff2929},
  };
  for (auto &c : cases) {
    unsigned long pixel = c.start;
    EXPECT_TRUE(x_alloc_lighter_color(f, dpyinfo->display, FRAME_X_COLORMAP(f), &pixel, c.factor, c.delta));
    EXPECT_EQ(pixel, c.result) << std::hex << c.start << " by " << c.factor;
  }
}

TEST_F(XColors, GammaAppliesToAllocatedColours) {
  struct {
    double gamma;
    unsigned short in, out;
  } cases[] = {{0, 32768, 32768}, {1.0, 32768, 32768}, {1.0, 1000, 1000}, {2.2, 32768, 14263},
               {2.2, 0, 0},       {2.2, 65535, 65535}, {0.5, 16384, 32768}, {0.5, 1000, 8095}};
  for (auto &c : cases) {
    f->gamma = c.gamma;
    XColor color{};
    color.red = color.green = color.blue = c.in;
    gamma_correct(f, &color);
    EXPECT_EQ(color.red, c.out) << c.gamma << " " << c.in;
    EXPECT_EQ(color.blue, c.out) << c.gamma << " " << c.in;
  }
  if (true_color() && dpyinfo->n_planes == 24) {
    // Decoding allocates, so the gamma shows in the pixel: 32896 → 14386 (0x38).
    f->gamma = 2.2;
    EXPECT_EQ(x_decode_color(f, build_string("#800000"), 0), 0x380000ul);
    f->gamma = 0;
    EXPECT_EQ(x_decode_color(f, build_string("#800000"), 0), 0x800000ul);
    // Asking for values does not allocate: no gamma there.
    f->gamma = 2.2;
    EXPECT_EQ(ev("(xw-color-values \"#800000\" xt-frame)"), "(32896 0 0)");
  }
  f->gamma = 0;
}

TEST_F(XColors, DecodingSignalsUndefinedColoursButNotOnOnePlane) {
  EXPECT_TRUE(signals_matching([&] { x_decode_color(f, build_string("no-such-colour"), 0); },
                               "^\\(error \"Undefined color\" \"no-such-colour\"\\)$"));
  EXPECT_TRUE(signals_matching([&] { x_decode_color(f, Qt, 0); }, "^\\(wrong-type-argument stringp t\\)$"));
  int planes = dpyinfo->n_planes;
  dpyinfo->n_planes = 1;
  for (const char *name : {"no-such-colour", "red", "#123"}) EXPECT_EQ(x_decode_color(f, build_string(name), 7), 7ul);
  dpyinfo->n_planes = planes;
  color_record c{};
  EXPECT_TRUE(x_defined_color(f, "white", &c, true, false));
  EXPECT_EQ(c.red, 65535);
  EXPECT_EQ(c.pixel, WhitePixelOfScreen(dpyinfo->screen));
  // Faces ask through the terminal's hook.
  EXPECT_EQ(reinterpret_cast<defined_color_fn>(dpyinfo->terminal_->defined_color_hook), &x_defined_color);
}

TEST_F(XColors, SupportedColoursFollowTheDisplay) {
  EXPECT_EQ(ev("(color-supported-p \"red\" xt-frame)"), "t");
  // A display of grey shades only: greys, black and white.
  int planes = dpyinfo->n_planes, cls = dpyinfo->visual_info.c_class;
  dpyinfo->n_planes = 4;
  dpyinfo->visual_info.c_class = GrayScale;
  struct {
    const char *name;
    bool background;
    const char *supported;
  } cases[] = {{"red", false, "nil"},  {"gray50", false, "t"}, {"black", false, "t"}, {"White", false, "t"},
               {"gray50", true, "t"},  {"red", true, "nil"},   {"no-such-colour", false, "nil"}};
  for (auto &c : cases)
    EXPECT_EQ(ev(std::string("(color-supported-p \"") + c.name + "\" xt-frame " + (c.background ? "t" : "nil") + ")"),
              c.supported)
        << c.name << (c.background ? " as background" : "");
  // A one-plane display shows grey only as a background pattern.
  dpyinfo->n_planes = 1;
  dpyinfo->visual_info.c_class = StaticGray;
  EXPECT_EQ(ev("(color-supported-p \"gray50\" xt-frame)"), "nil");
  EXPECT_EQ(ev("(color-supported-p \"gray50\" xt-frame t)"), "t");
  dpyinfo->n_planes = planes;
  dpyinfo->visual_info.c_class = cls;
}

TEST_F(XColors, TranslucentBackgroundsArePremultiplied) {
  x_display_info *argb = nullptr;
  {
    XVisualInfo v;
    if (!XMatchVisualInfo(dpyinfo->display, DefaultScreen(dpyinfo->display), 32, TrueColor, &v))
      GTEST_SKIP() << "no 32-bit visual";
    argb = open_x_terminal("", "rerid.visualClass: TrueColor-32");
  }
  ASSERT_NE(argb, nullptr);
  ASSERT_EQ(argb->alpha_bits, 8);
  lisp_object af = make_test_x_frame(argb);
  frame *a = XFRAME(af);
  struct {
    unsigned long background;
    double alpha;
    unsigned long pixel;
    unsigned short red;
  } cases[] = {
      {0xffffffff, 1.0, 0xffffffff, 65535},  // opaque: as it is
      {0xffffffff, 0.5, 0x7f7f7f7f, 32639},  // 65535 * 0.5 = 32767, 8 bits 0x7f
      {0xff0000ff, 0.25, 0x3f00003f, 0},     // red 0 stays 0; blue and alpha a quarter
  };
  for (auto &c : cases) {
    a->background_pixel = c.background;
    a->alpha_background = c.alpha;
    XColor bg{};
    x_query_frame_background_color(a, &bg);
    EXPECT_EQ(bg.pixel, c.pixel) << std::hex << c.background << " at " << c.alpha;
    EXPECT_EQ(bg.red, c.red) << std::hex << c.background << " at " << c.alpha;
  }
  // An opaque pixel carries the alpha bits.
  XColor red{};
  red.red = 65535;
  ASSERT_TRUE(x_alloc_nearest_color(a, argb->colormap, &red));
  EXPECT_EQ(red.pixel, 0xffff0000ul);
  free_test_x_frame(af);
}

// The toolkit's warnings, kept by the handler below.
std::vector<std::string> warnings;
void keep_warning(String name, String type, String cls, String text, String *params, Cardinal *nparams) {
  std::string w = std::string(name) + " " + type + " " + cls + " " + text;
  for (Cardinal i = 0; nparams && i < *nparams; i++) w += std::string(" ") + params[i];
  warnings.push_back(w);
}

TEST_F(XColors, StringToPixelConverterAndItsWarnings) {
  XtAppContext app = XtDisplayToApplicationContext(dpyinfo->display);
  XtAppSetWarningMsgHandler(app, keep_warning);
  warnings.clear();
  Screen *screen = dpyinfo->screen;
  Colormap cmap = dpyinfo->colormap;
  XrmValue args[2] = {{sizeof screen, reinterpret_cast<XPointer>(&screen)},
                      {sizeof cmap, reinterpret_cast<XPointer>(&cmap)}};
  auto convert = [&](const char *name, Cardinal nargs, Pixel *out, unsigned size, XtPointer *closure) {
    XrmValue from{unsigned(strlen(name) + 1), const_cast<XPointer>(name)};
    XrmValue to{size, reinterpret_cast<XPointer>(out)};
    return cvt_string_to_pixel(dpyinfo->display, args, &nargs, &from, &to, closure);
  };
  Pixel p = 0;
  XtPointer closure = nullptr;
  EXPECT_FALSE(convert("red", 1, &p, sizeof p, &closure));
  EXPECT_TRUE(convert("XtDefaultBackground", 2, &p, sizeof p, &closure));
  EXPECT_EQ(p, WhitePixelOfScreen(screen));
  EXPECT_EQ(closure, reinterpret_cast<XtPointer>(False));
  EXPECT_TRUE(convert("XtDefaultForeground", 2, &p, sizeof p, &closure));
  EXPECT_EQ(p, BlackPixelOfScreen(screen));
  EXPECT_TRUE(convert("white", 2, &p, sizeof p, &closure));
  EXPECT_EQ(p, WhitePixelOfScreen(screen));
  EXPECT_EQ(closure, reinterpret_cast<XtPointer>(True));  // allocated, to be freed
  EXPECT_FALSE(convert("no-such-colour", 2, &p, sizeof p, &closure));
  // Too little room: the size needed is reported.
  XrmValue from{6, const_cast<XPointer>("white")};
  XrmValue small{1, reinterpret_cast<XPointer>(&p)};
  Cardinal two = 2;
  EXPECT_FALSE(cvt_string_to_pixel(dpyinfo->display, args, &two, &from, &small, &closure));
  EXPECT_EQ(small.size, sizeof(Pixel));
  // No room at all: the converter's own.
  XrmValue none{0, nullptr};
  EXPECT_TRUE(cvt_string_to_pixel(dpyinfo->display, args, &two, &from, &none, &closure));
  ASSERT_NE(none.addr, nullptr);
  EXPECT_EQ(*reinterpret_cast<Pixel *>(none.addr), WhitePixelOfScreen(screen));
  Cardinal zero = 0;
  cvt_pixel_dtor(app, &none, closure, args, &zero);
  std::vector<std::string> expected = {
      "wrongParameters cvt_string_to_pixel XtToolkitError Screen and colormap args required",
      "badValue cvt_string_to_pixel XtToolkitError Invalid color '%s' no-such-colour",
      "wrongParameters cvt_pixel_dtor XtToolkitError Screen and colormap arguments required",
  };
  EXPECT_EQ(warnings, expected);

  // The toolkit converts widgets' colours through it.
  warnings.clear();
  Widget shell = XtAppCreateShell("rerid", "Rerid", applicationShellWidgetClass, dpyinfo->display, nullptr, 0);
  XrmValue in{4, const_cast<XPointer>("red")}, out{sizeof p, reinterpret_cast<XPointer>(&p)};
  EXPECT_TRUE(XtConvertAndStore(shell, XtRString, &in, XtRPixel, &out));
  XColor red{};
  red.red = 65535;
  ASSERT_TRUE(x_alloc_nearest_color_1(dpyinfo->display, cmap, &red));
  EXPECT_EQ(p, red.pixel);
  XrmValue bad{5, const_cast<XPointer>("nope")}, out2{sizeof p, reinterpret_cast<XPointer>(&p)};
  EXPECT_FALSE(XtConvertAndStore(shell, XtRString, &bad, XtRPixel, &out2));
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "badValue cvt_string_to_pixel XtToolkitError Invalid color '%s' nope");
  XtDestroyWidget(shell);
  XtAppSetWarningMsgHandler(app, nullptr);
}

}  // namespace
